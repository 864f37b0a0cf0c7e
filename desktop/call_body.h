#pragma once
// A page call that carries bytes reaches the host as the body of a request to the host's own
// address instead of as a script message, whose conversion turns a byte array into an object of
// numbers: the body is the call's JSON text and then each byte array, one after another, and a
// header lists their lengths in that order ("<text>,<bytes>,...").
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace desktop {

// The text and at most 64 byte arrays, as many as a script message may carry beside its text.
inline constexpr std::size_t kMaxCallParts = 65;

struct CallBody {
  std::string text;
  std::vector<nlohmann::json> side;  // binary values, in the order the text names them
};

// Splits `body` by `lengths`. Nothing when the list is malformed, names no byte array or more
// than kMaxCallParts parts, or does not add up to the body's length.
std::optional<CallBody> read_call_body(std::string_view lengths, std::string_view body);

}  // namespace desktop
