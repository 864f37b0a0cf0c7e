/*
 * Turns the link's messages into text and back, refusing input that does not fit the expected
 * form. Outgoing calls and endpoints are assembled by hand to fix the order of their members.
 * Incoming ones pass `parse_strict` for syntax, depth and repeated names, then `exact_members`,
 * and only then are fields read. An endpoint has one more layer, base64url around its JSON. A
 * control arrives already parsed, so `decode_control` checks just its members.
 */
#include "native/mcp/format.h"

#include <sodium.h>

#include "desktop/json_text.h"
#include "folder/storage/uuid.h"

namespace mcp {

std::expected<std::string, std::string> encode_frame(std::string_view body) {
  if (body.empty()) return std::unexpected("frame: empty body");
  // The limit counts the body alone, so the longest frame is 1048576 + 4 bytes. It also makes the
  // cast to 32 bits below lossless.
  if (body.size() > kMaxFrame) return std::unexpected("frame: body of " + std::to_string(body.size()) + " bytes over 1 MiB");
  std::string frame(4 + body.size(), '\0');
  auto n = static_cast<std::uint32_t>(body.size());
  // Highest byte first, each cast keeping the low 8 bits: a body of 300 bytes gives 00 00 01 2C.
  frame[0] = static_cast<char>(n >> 24);
  frame[1] = static_cast<char>(n >> 16);
  frame[2] = static_cast<char>(n >> 8);
  frame[3] = static_cast<char>(n);
  frame.replace(4, body.size(), body);
  return frame;
}

std::expected<std::size_t, std::string> frame_length(const unsigned char (&header)[4]) {
  // Each byte is widened before its shift; as a plain `int`, a first byte of 0x80 or more would be
  // shifted into the sign bit. 00 10 00 00 gives 1048576 and passes, 00 10 00 01 is refused.
  std::size_t n = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) | (std::size_t{header[2]} << 8) |
                  std::size_t{header[3]};
  if (n == 0) return std::unexpected("frame: length 0");
  if (n > kMaxFrame) return std::unexpected("frame: length " + std::to_string(n) + " over 1 MiB");
  return n;
}

std::expected<json, std::string> parse_strict(std::string_view text) {
  std::optional<std::string> duplicate;
  auto parsed = desktop::parse_json(text, kMaxDepth, &duplicate);
  if (parsed.too_deep) return std::unexpected("nested deeper than " + std::to_string(kMaxDepth) + " levels");
  if (parsed.value.is_discarded()) return std::unexpected("not JSON");
  // Tested last, so text that is both broken and repeats a name is reported as "not JSON".
  if (duplicate) return std::unexpected("duplicate field `" + *duplicate + "`");
  return std::move(parsed.value);
}

namespace {

// Requires exactly the named members of an object, each once (duplicates were refused while
// parsing).
std::expected<void, std::string> exact_members(const json& value, std::string_view what,
                                               std::initializer_list<std::string_view> members) {
  if (!value.is_object()) return std::unexpected(std::string(what) + ": expected a JSON object");
  for (const auto& [name, member] : value.items()) {
    bool known = false;
    for (auto m : members) known = known || name == m;
    if (!known) return std::unexpected(std::string(what) + ": unknown field `" + name + "`");
  }
  // Missing names come second: {"key":"k","extra":1} is refused for `extra`, not for the absent
  // `method`.
  for (auto m : members) {
    if (!value.contains(m)) return std::unexpected(std::string(what) + ": missing field `" + std::string(m) + "`");
  }
  return {};
}

}  // namespace

std::string encode_call(const Call& call) {
  // `dump` quotes and escapes each string, so a quote mark inside `method` cannot end the text
  // early.
  return R"({"key":)" + json(call.key).dump() + R"(,"method":)" + json(call.method).dump() + R"(,"params":)" +
         call.params.dump() + "}";
}

std::expected<Call, std::string> decode_call(std::string_view body) {
  auto value = parse_strict(body);
  if (!value) return std::unexpected("Call: " + value.error());
  if (auto ok = exact_members(*value, "Call", {"key", "method", "params"}); !ok) return std::unexpected(ok.error());
  // Both names are known to exist by now; on a non-const value `[]` would otherwise insert a null.
  // `params` may be of any type here, and `call_shape_ok` judges it later.
  if (!(*value)["key"].is_string() || !(*value)["method"].is_string()) {
    return std::unexpected("Call: `key` and `method` must be strings");
  }
  Call call;
  call.key = (*value)["key"].get<std::string>();
  call.method = (*value)["method"].get<std::string>();
  call.params = std::move((*value)["params"]);
  return call;
}

// Counts bytes, not characters: 32 pass and 33 fail. An empty method passes.
bool call_shape_ok(const Call& call) { return call.method.size() <= kMaxMethod && call.params.is_object(); }

std::expected<Control, std::string> decode_control(const json& command) {
  if (!command.is_object()) return std::unexpected("invalid type: expected internally tagged enum Control");
  auto kind = command.find("kind");
  if (kind == command.end()) return std::unexpected("missing field `kind`");
  Control control;
  // A `kind` that is not a string equals none of these literals and ends in the last branch. Stop
  // and probe ignore additional members; pending and reply refuse them.
  if (*kind == "stop") {
    control.kind = Control::Kind::Stop;
  } else if (*kind == "probe") {
    control.kind = Control::Kind::Probe;
  } else if (*kind == "pending" || *kind == "reply") {
    bool reply = *kind == "reply";
    control.kind = reply ? Control::Kind::Reply : Control::Kind::Pending;
    for (const auto& [name, member] : command.items()) {
      if (name != "kind" && name != "request" && !(reply && name == "response")) {
        return std::unexpected("unknown field `" + name + "`, expected " +
                               (reply ? "`request` or `response`" : "`request`"));
      }
    }
    auto request = command.find("request");
    if (request == command.end()) return std::unexpected("missing field `request`");
    // Tests presence, not value, so a null `response` is a valid reply.
    if (reply && !command.contains("response")) return std::unexpected("missing field `response`");
    if (!request->is_string() || !storage::is_uuid(request->get_ref<const std::string&>())) {
      return std::unexpected("invalid UUID " + request->dump() + " in field `request`");
    }
    // The host looks the id up as exact text among its lower-case ids, so an upper-case spelling
    // must be folded first.
    control.request = lower(request->get_ref<const std::string&>());
    if (reply) control.response = command["response"];
  } else {
    // A string is shown bare and anything else as its JSON, so {"kind":3} reports `3`.
    std::string shown = kind->is_string() ? kind->get<std::string>() : kind->dump();
    return std::unexpected("unknown variant `" + shown + "`, expected one of `stop`, `probe`, `pending`, `reply`");
  }
  return control;
}

std::string encode_endpoint_json(const Endpoint& endpoint) {
  // Dumping a `json` object would sort the members to cert, key, port.
  return R"({"port":)" + std::to_string(endpoint.port) + R"(,"cert":)" + json(endpoint.cert).dump() + R"(,"key":)" +
         json(endpoint.key).dump() + "}";
}

std::string encode_endpoint(const Endpoint& endpoint) { return encode_base64url(encode_endpoint_json(endpoint)); }

std::expected<Endpoint, std::string> read_endpoint(std::string_view value) {
  // Bounds the work before anything is decoded or parsed.
  if (value.size() > kMaxEndpointText) return std::unexpected("Condition failed: `value.len() <= 4096`");
  auto bytes = decode_base64url(value);
  if (!bytes) return std::unexpected(bytes.error());
  auto parsed = parse_strict(*bytes);
  if (!parsed) return std::unexpected("Endpoint: " + parsed.error());
  const json& endpoint_json = *parsed;
  if (auto ok = exact_members(endpoint_json, "Endpoint", {"port", "cert", "key"}); !ok) return std::unexpected(ok.error());
  const auto& port = endpoint_json["port"];
  // Compared as 64 bits, since 65536 read straight into 16 bits would wrap to 0. The type test
  // already refuses negative and fractional numbers.
  if (!port.is_number_unsigned() || port.get<std::uint64_t>() > 65535) {
    return std::unexpected("Endpoint: `port` is not a 16-bit unsigned integer");
  }
  if (!endpoint_json["cert"].is_string() || !endpoint_json["key"].is_string()) {
    return std::unexpected("Endpoint: `cert` and `key` must be strings");
  }
  Endpoint endpoint;
  endpoint.port = port.get<std::uint16_t>();
  endpoint.cert = endpoint_json["cert"].get<std::string>();
  endpoint.key = endpoint_json["key"].get<std::string>();
  constexpr char kPortOrKey[] = "Condition failed: `endpoint.port >= 1024 && B64.decode(&endpoint.key)?.len() == 32`";
  if (endpoint.port < 1024) return std::unexpected(kPortOrKey);
  // Decoded only to measure it: the endpoint keeps the text form, which is what a call's key is
  // compared with.
  auto key = decode_base64url(endpoint.key);
  if (!key) return std::unexpected(key.error());
  if (key->size() != 32) return std::unexpected(kPortOrKey);
  return endpoint;
}

std::expected<std::string, std::string> decode_base64url(std::string_view text) {
  // Returns 1 when the library is already initialised, so only a negative result is a failure and
  // repeated calls do no harm.
  if (sodium_init() < 0) return std::unexpected("no random source");
  // Four characters carry three bytes, and the 3 spare bytes cover rounding: 4096 characters get
  // 3075 bytes, of which 3072 are used and the rest cut off below.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an `end` pointer, the decoder can stop at a foreign character and still succeed, so
  // `end` must be compared with the end of the text to refuse leftovers such as `=`.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected("Invalid base64url text");
  }
  out.resize(length);
  return out;
}

std::string encode_base64url(std::string_view bytes) {
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The macro counts the terminating NUL: 32 bytes need 44 here and leave 43 characters.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Folds ASCII letters only, whatever the locale; bytes of multi-byte UTF-8 characters stay as they
// are.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace mcp
