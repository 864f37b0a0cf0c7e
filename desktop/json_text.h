#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace desktop {

// Writes `value` as compact JSON text, byte for byte as
// `value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)` writes it, but with
// strings copied in runs rather than decoded byte by byte: answers are mostly long Markdown
// strings, and writing them was the larger part of a command's cost.
void write_json(const nlohmann::json& value, std::string& out);

std::string json_text(const nlohmann::json& value);

}  // namespace desktop
