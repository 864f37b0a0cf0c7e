#pragma once
// The application context: everything about the program and its one window that is fixed when it
// is built. The builder creates the window and serves the page from it.
#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/assets.h"

namespace desktop {

// A content security policy kept as its directives in their stored order, so that a policy can
// be widened and written back without reordering it.
class Csp {
 public:
  static Csp parse(std::string_view text);
  std::string str() const;
  bool has(std::string_view directive) const;
  // Appends a source to a directive that exists; returns false when it does not.
  bool append(std::string_view directive, std::string_view source);

  std::vector<std::pair<std::string, std::vector<std::string>>> directives;
};

struct WindowConfig {
  std::string label = "main";
  std::string title;
  std::string url = "index.html";
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  bool drag_drop_enabled = true;
  // Red, green, blue, alpha.
  std::array<unsigned char, 4> background{255, 255, 255, 255};
};

// What the page may call of the framework's own commands.
struct Capability {
  std::string identifier;
  std::set<std::string> windows;
  std::set<std::string> commands;
};

struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  std::optional<Csp> csp;
  std::optional<Csp> dev_csp;
  std::string dev_url;
  nlohmann::json plugins = nlohmann::json::object();
  std::vector<Capability> capabilities;
  const AssetTable* assets = nullptr;
  // Script sources added to script-src of every page served from the table.
  std::vector<std::string> script_hashes;
  // Sources for the inline scripts of one page, by its path.
  std::map<std::string, std::vector<std::string>> page_hashes;

  // The policy of a served HTML page: the build policy with the table's hashes and the page's
  // own hashes appended to script-src.
  std::string page_csp(std::string_view page_path) const;
  bool allows(std::string_view window, std::string_view command) const;
};

}  // namespace desktop
