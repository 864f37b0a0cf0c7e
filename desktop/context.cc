/*
 * Turns a content security policy into ordered directives and back, widens it with script hashes
 * for a served page, and answers whether a window may call a command. Serving a page copies the
 * stored policy, appends the hashes to the copy and writes that out.
 */
#include "desktop/context.h"

namespace desktop {

namespace {
// Runs of blanks, and blanks at either end, give no empty words; a text of blanks alone gives an
// empty list.
std::vector<std::string> split_ws(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}
}  // namespace

Csp Csp::parse(std::string_view text) {
  Csp csp;
  std::size_t start = 0;
  // For "a b; c" the semicolon at 3 moves start to 4, the next search finds none and takes 6, and
  // start becomes 7, past the size, which ends the loop.
  while (start <= text.size()) {
    auto end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    auto words = split_ws(text.substr(start, end - start));
    // Empty stretches, as in ";;" or after a final semicolon, add no directive.
    if (!words.empty()) {
      std::string name = words.front();
      words.erase(words.begin());
      csp.directives.emplace_back(std::move(name), std::move(words));
    }
    start = end + 1;
  }
  return csp;
}

std::string Csp::str() const {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& source : sources) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

bool Csp::has(std::string_view directive) const {
  for (const auto& d : directives) {
    if (d.first == directive) return true;
  }
  return false;
}

// Extends the first directive of that name; a repeated one further on stays as it was.
bool Csp::append(std::string_view directive, std::string_view source) {
  for (auto& d : directives) {
    if (d.first == directive) {
      d.second.emplace_back(source);
      return true;
    }
  }
  return false;
}

std::string Context::page_csp(std::string_view page_path) const {
  if (!csp) return {};
  // Hashes go into a copy, so those of one page never reach the policy of another.
  Csp policy = *csp;
  for (const auto& hash : script_hashes) policy.append("script-src", hash);
  if (auto it = page_hashes.find(std::string(page_path)); it != page_hashes.end()) {
    for (const auto& hash : it->second) policy.append("script-src", hash);
  }
  return policy.str();
}

bool Context::allows(std::string_view window, std::string_view command) const {
  for (const auto& capability : capabilities) {
    // Window and command must be in the same capability: one that lists the window and another
    // that lists the command do not add up to permission.
    if (capability.windows.contains(std::string(window)) &&
        capability.commands.contains(std::string(command))) {
      return true;
    }
  }
  return false;
}

}  // namespace desktop
