#pragma once
// JSON text at the host's edges: the one reader of outside JSON, which bounds its nesting, and
// the writer of answers, events and channel messages.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace desktop {

// How deep one argument of a command may nest, as the record texts do. Copying, comparing and
// writing a value recurse once per level, so outside JSON must stop well short of the stack.
inline constexpr std::size_t kArgumentDepth = 128;

struct ParsedJson {
  nlohmann::json value;  // discarded when the text is not JSON
  // When something nested past the bound: the member names leading to it, at most two levels
  // ("" for an array element). That value reads as null and nothing beneath it is kept.
  std::optional<std::vector<std::string>> too_deep;
};
// Parses `text` without recursion; containers more than `max_depth` levels down are dropped.
// Given `duplicate`, it receives the first member named twice in one object within the bound
// (the value keeps the last).
ParsedJson parse_json(std::string_view text, std::size_t max_depth,
                      std::optional<std::string>* duplicate = nullptr);
// The decoder's text for a value nested past the bound.
inline constexpr std::string_view kTooDeep = "recursion limit exceeded";

// A page's long strings travel beside its message's JSON text, which reading would otherwise
// take byte by byte: in the text, an object whose only member is named kSideMark holds a
// string's place among them.
inline constexpr std::string_view kSideMark{"\0side", 5};
// Puts each side string in its place within `value`. False when a mark names no string or one
// named before, or when a string is left over.
bool place_side_strings(nlohmann::json& value, std::vector<std::string>& side);

// The decoder's message for a value of the wrong type, e.g. `invalid type: integer `5`, expected
// a boolean`.
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// Writes `value` as compact JSON text, byte for byte as
// `value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)` writes it, but with
// strings copied in runs rather than decoded byte by byte: answers are mostly long Markdown
// strings, and writing them was the larger part of a command's cost. It keeps its own stack, so
// no nesting reaches the thread's.
void write_json(const nlohmann::json& value, std::string& out);

std::string json_text(const nlohmann::json& value);
// The length of the text write_json gives for `value`, so a reply can be sized once.
std::size_t json_size(const nlohmann::json& value);

}  // namespace desktop
