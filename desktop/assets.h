#pragma once
// The embedded web client: a table of Brotli-compressed files looked up by path.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace desktop {

struct AssetEntry {
  std::string_view path;
  std::span<const std::uint8_t> data;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries);

  // The decompressed bytes of the file at exactly `path`; nothing when absent or when its stream
  // does not decompress.
  std::optional<std::string> get(std::string_view path) const;
  std::size_t size() const { return index_.size(); }
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

struct ServedAsset {
  std::string path;  // the table path that answered, e.g. "/index.html"
  std::string body;
  std::string mime;
};

// Resolves a request path of the asset scheme: one trailing "/" dropped, percent-decoded, one
// leading "/" dropped, empty means index.html; then the path, the path + ".html", the path +
// "/index.html", and finally "/index.html". Nothing when even the root page is missing.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

std::string mime_type(std::string_view path);
std::string percent_decode(std::string_view text);
bool brotli_decompress(std::span<const std::uint8_t> data, std::string& out);

}  // namespace desktop
