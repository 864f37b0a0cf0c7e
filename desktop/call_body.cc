/*
 * Splits one request body into a call's text and its binary side parts, using a comma-separated
 * list of lengths. With lengths "5,3,0" and an 8-byte body, bytes 0 to 4 are the text, bytes 5 to
 * 7 the first side part, and the second is empty.
 */
#include "desktop/call_body.h"

#include <cstdint>

namespace desktop {

std::optional<CallBody> read_call_body(std::string_view lengths, std::string_view body) {
  std::vector<std::size_t> sizes;
  std::size_t total = 0;
  std::string_view rest = lengths;
  while (true) {
    auto end = rest.find(',');
    auto piece = rest.substr(0, end);
    // Plain decimal, at most ten digits: no sign, space or empty entry, and no sum can wrap.
    if (piece.empty() || piece.size() > 10 || sizes.size() == kMaxCallParts) return std::nullopt;
    std::uint64_t size = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') return std::nullopt;
      size = size * 10 + static_cast<std::uint64_t>(c - '0');
    }
    sizes.push_back(static_cast<std::size_t>(size));
    total += static_cast<std::size_t>(size);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // Requires the text and at least one side part. The exact total keeps every slice below inside
  // the body.
  if (sizes.size() < 2 || total != body.size()) return std::nullopt;
  CallBody out;
  out.text = std::string(body.substr(0, sizes[0]));
  std::size_t at = sizes[0];
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(body.data() + at);
    out.side.push_back(nlohmann::json::binary(nlohmann::json::binary_t::container_type(data, data + sizes[i])));
    at += sizes[i];
  }
  return out;
}

}  // namespace desktop
