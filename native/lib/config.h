#pragma once
// The application context of this build: identity, the window, the content security policies,
// the page permissions and the embedded web client.
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/context.h"

namespace shell {

inline constexpr char kProductName[] = "Quillfen";
inline constexpr char kVersion[] = "0.1.3";
inline constexpr char kIdentifier[] = "app.quillfen.workspace";
inline constexpr char kBuildCsp[] =
    "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; script-src 'self'; style-src 'self' "
    "'unsafe-inline'; font-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; frame-src blob:; "
    "object-src 'none'; form-action 'none'; base-uri 'none'";
inline constexpr char kDevCsp[] =
    "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost ws://127.0.0.1:1420; script-src 'self' "
    "'unsafe-inline'; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data: blob:; media-src "
    "'self' blob:; frame-src blob:; object-src 'none'; form-action 'none'; base-uri 'none'";

struct EmbeddedAssets {
  const desktop::AssetTable* table;
  std::span<const std::string_view> script_hashes;
  const std::map<std::string, std::vector<std::string>>* page_hashes;
};

// The web client compiled into this program.
EmbeddedAssets embedded_assets();

desktop::Context generated_context(const EmbeddedAssets& assets);

}  // namespace shell
