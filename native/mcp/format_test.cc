/*
 * Pins the link's formats down by example, mainly through tables whose rows pair an input with the
 * verdict expected of it. Decoder errors are compared as whole texts, so rewording a message in
 * the decoders fails here. Limits are tried on both sides of the edge, and encoders are compared
 * with literal text. Rows are checked with `EXPECT`, which lets the remaining rows run after a
 * failure and prints the row's name or size.
 */
#include "native/mcp/format.h"

#include <gtest/gtest.h>

#include "folder/storage/uuid.h"

namespace mcp {
namespace {

// Folds success and failure into one string, so a table needs a single `want` column for both.
std::string error_or_ok(const auto& result) { return result ? "<ok>" : result.error(); }

TEST(Frame, LengthsBothWays) {
  struct Case {
    std::size_t size;
    bool ok;
  } cases[] = {{0, false}, {1, true}, {kMaxFrame, true}, {kMaxFrame + 1, false}};
  for (const auto& c : cases) {
    auto frame = encode_frame(std::string(c.size, 'x'));
    EXPECT_EQ(frame.has_value(), c.ok) << c.size;
    // Built from the size and not taken from `frame`, because a refused size yields no frame while
    // `frame_length` must still be tried on it.
    unsigned char header[4] = {static_cast<unsigned char>(c.size >> 24), static_cast<unsigned char>(c.size >> 16),
                               static_cast<unsigned char>(c.size >> 8), static_cast<unsigned char>(c.size)};
    auto length = frame_length(header);
    EXPECT_EQ(length.has_value(), c.ok) << c.size;
    if (frame) {
      EXPECT_EQ(frame->size(), c.size + 4);
      EXPECT_EQ(frame->substr(0, 4), std::string(reinterpret_cast<char*>(header), 4));
      EXPECT_EQ(*length, c.size);
    }
  }
}

// The depth rows count the outer object as one level: 126 brackets make 127 levels and pass, 128
// make 129 and fail. The row of 1048576 open brackets is never closed, yet must be refused for its
// depth and not as broken JSON.
TEST(Call, DecodingTable) {
  struct Case {
    const char* name;
    std::string body;
    std::string want;   // decoder's verdict
    bool shape = true;  // the host's check after decoding
  } cases[] = {
      {"plain", R"({"key":"k","method":"quillfen_list","params":{}})", "<ok>"},
      {"members in any order", R"({"params":{"a":1},"method":"m","key":"k"})", "<ok>"},
      {"fourth member", R"({"key":"k","method":"m","params":{},"extra":1})", "Call: unknown field `extra`"},
      {"no params", R"({"key":"k","method":"m"})", "Call: missing field `params`"},
      {"params an array", R"({"key":"k","method":"m","params":[]})", "<ok>", false},
      {"duplicate", R"({"key":"k","method":"m","params":{},"key":"k"})", "Call: duplicate field `key`"},
      {"duplicate inside params", R"({"key":"k","method":"m","params":{"a":1,"a":2}})", "Call: duplicate field `a`"},
      {"empty name twice", R"({"key":"k","method":"m","params":{"":1,"":2}})", "Call: duplicate field ``"},
      {"same name in two objects", R"({"key":"k","method":"m","params":{"key":{"key":1}}})", "<ok>"},
      {"32-byte method", R"({"key":"k","method":")" + std::string(32, 'm') + R"(","params":{}})", "<ok>"},
      {"33-byte method", R"({"key":"k","method":")" + std::string(33, 'm') + R"(","params":{}})", "<ok>", false},
      {"key a number", R"({"key":1,"method":"m","params":{}})", "Call: `key` and `method` must be strings"},
      {"not JSON", R"({"key":)", "Call: not JSON"},
      {"not an object", R"([1])", "Call: expected a JSON object"},
      {"params 127 levels down", R"({"key":"k","method":"m","params":)" + std::string(126, '[') + std::string(126, ']') + "}",
       "<ok>", false},
      {"params 129 levels down", R"({"key":"k","method":"m","params":)" + std::string(128, '[') + std::string(128, ']') + "}",
       "Call: nested deeper than 128 levels"},
      {"a million levels", std::string(1 << 20, '['), "Call: nested deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    auto call = decode_call(c.body);
    EXPECT_EQ(error_or_ok(call), c.want) << c.name;
    // `shape` is read only for rows that decode; in the others its default means nothing.
    if (call) {
      EXPECT_EQ(call_shape_ok(*call), c.shape) << c.name;
    }
  }
}

TEST(Call, EncodedInDeclarationOrderWithSortedParams) {
  // Given as `text` before `path` and expected the other way round, since the JSON library keeps
  // object members sorted by name.
  json params = json::parse(R"({"text":"b","path":"a"})");
  EXPECT_EQ(encode_call({"k", "quillfen_read", params}), R"({"key":"k","method":"quillfen_read","params":{"path":"a","text":"b"}})");
}

TEST(Control, DecodingTable) {
  const std::string uuid = "0b5c3d1e-8f00-4a7b-9c2d-1e2f3a4b5c6d";
  // A brace list of name and value pairs becomes a JSON object. The row without a kind needs
  // `json::object()`, because empty braces would make a null and fail the object test with another
  // message.
  struct Case {
    const char* name;
    json command;
    std::string want;
  } cases[] = {
      {"stop", {{"kind", "stop"}}, "<ok>"},
      {"probe with extra members", {{"kind", "probe"}, {"x", 1}}, "<ok>"},
      {"pending", {{"kind", "pending"}, {"request", uuid}}, "<ok>"},
      {"pending upper case", {{"kind", "pending"}, {"request", "0B5C3D1E-8F00-4A7B-9C2D-1E2F3A4B5C6D"}}, "<ok>"},
      {"pending not a uuid", {{"kind", "pending"}, {"request", "nope"}}, "invalid UUID \"nope\" in field `request`"},
      {"pending without request", {{"kind", "pending"}}, "missing field `request`"},
      {"pending unknown member", {{"kind", "pending"}, {"request", uuid}, {"response", 1}},
       "unknown field `response`, expected `request`"},
      {"reply", {{"kind", "reply"}, {"request", uuid}, {"response", nullptr}}, "<ok>"},
      {"reply without response", {{"kind", "reply"}, {"request", uuid}}, "missing field `response`"},
      {"reply unknown member", {{"kind", "reply"}, {"request", uuid}, {"response", 1}, {"x", 2}},
       "unknown field `x`, expected `request` or `response`"},
      {"unknown kind", {{"kind", "go"}}, "unknown variant `go`, expected one of `stop`, `probe`, `pending`, `reply`"},
      {"kind a number", {{"kind", 3}}, "unknown variant `3`, expected one of `stop`, `probe`, `pending`, `reply`"},
      {"no kind", json::object(), "missing field `kind`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_or_ok(decode_control(c.command)), c.want) << c.name;
  // The table shows only that upper case is accepted; this shows that the stored id comes out in
  // lower case.
  EXPECT_EQ(decode_control({{"kind", "pending"}, {"request", "0B5C3D1E-8F00-4A7B-9C2D-1E2F3A4B5C6D"}})->request, uuid);
}

// A key of any length, so that 31 and 33 bytes can be tried around the required 32.
std::string key_of(std::size_t bytes) { return encode_base64url(std::string(bytes, '\x5a')); }
// Encodes text without checking it, which lets rows carry members that `encode_endpoint` could not
// write.
std::string endpoint_text(std::string json_text) { return encode_base64url(json_text); }

TEST(Endpoint, ReadingTable) {
  const std::string key = key_of(32);
  const std::string port_or_key = "Condition failed: `endpoint.port >= 1024 && B64.decode(&endpoint.key)?.len() == 32`";
  // Takes an `int` so that 65536, which does not fit the endpoint's own port type, can be written.
  // The certificate is a plain filler: `read_endpoint` asks only that it is a string.
  auto with = [&](int port, const std::string& k) {
    return endpoint_text(R"({"port":)" + std::to_string(port) + R"(,"cert":"Y2VydA","key":")" + k + R"("})");
  };
  // 3072 bytes of JSON are exactly 4096 characters of base64url.
  std::string prefix = R"({"port":1024,"cert":")";
  std::string suffix = R"(","key":")" + key + R"("})";
  // Fills the JSON to exactly 3072 bytes, which divides by three and so encodes with no partial
  // group: 3072 / 3 * 4 = 4096.
  std::string long_cert(3072 - prefix.size() - suffix.size(), 'c');
  std::string at_limit = endpoint_text(prefix + long_cert + suffix);
  // Stops the test if the sum is off, as the rows for 4096 and 4097 characters would then miss the
  // limit.
  ASSERT_EQ(at_limit.size(), 4096u);
  // The trailing-bits row turns "e30", the encoding of two bytes, into "e3B". Three characters
  // hold 18 bits for 16 bits of data, and B leaves the last two as 01 where zeros are required.
  // The 4097-character row is also not valid base64url, so its message shows that the length is
  // tested first.
  struct Case {
    const char* name;
    std::string value;
    std::string want;
  } cases[] = {
      {"4096 characters", at_limit, "<ok>"},
      {"4097 characters", at_limit + "A", "Condition failed: `value.len() <= 4096`"},
      {"padding", with(1024, key) + "=", "Invalid base64url text"},
      {"trailing bits", endpoint_text("{}").substr(0, 2) + "B", "Invalid base64url text"},
      {"standard alphabet", "+/+/", "Invalid base64url text"},
      {"port 1023", with(1023, key), port_or_key},
      {"port 1024", with(1024, key), "<ok>"},
      {"port 65536", with(65536, key), "Endpoint: `port` is not a 16-bit unsigned integer"},
      {"key 31 bytes", with(1024, key_of(31)), port_or_key},
      {"key 33 bytes", with(1024, key_of(33)), port_or_key},
      {"key outside the alphabet", with(1024, key.substr(0, 42) + "*"), "Invalid base64url text"},
      {"unknown member", endpoint_text(R"({"port":1024,"cert":"","key":")" + key + R"(","x":1})"),
       "Endpoint: unknown field `x`"},
      {"missing member", endpoint_text(R"({"port":1024,"key":")" + key + R"("})"), "Endpoint: missing field `cert`"},
      {"duplicate member", endpoint_text(R"({"port":1024,"port":2000,"cert":"","key":")" + key + R"("})"),
       "Endpoint: duplicate field `port`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_or_ok(read_endpoint(c.value)), c.want) << c.name;
}

// Compares the JSON with literal text first, since a round trip alone would not notice a changed
// member order.
TEST(Endpoint, WrittenInDeclarationOrderAndReadBack) {
  Endpoint endpoint{4321, "Y2VydA", key_of(32)};
  EXPECT_EQ(encode_endpoint_json(endpoint), R"({"port":4321,"cert":"Y2VydA","key":")" + endpoint.key + R"("})");
  auto back = read_endpoint(encode_endpoint(endpoint));
  // Must stop on failure, because the lines below dereference `back`.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->port, 4321);
  EXPECT_EQ(back->cert, "Y2VydA");
  EXPECT_EQ(back->key, endpoint.key);
  // 32 bytes are 256 bits, and at 6 bits a character that rounds up to 43 with no padding.
  EXPECT_EQ(endpoint.key.size(), 43u);
}

TEST(Uuid, RandomVersion4LowerCase) {
  auto a = storage::new_uuid();
  EXPECT_TRUE(storage::is_uuid(a, storage::UuidDigits::lower_case));
  // Ids must survive `lower` unchanged, or a request folded by `decode_control` would no longer
  // match the id it names.
  EXPECT_EQ(a, lower(a));
  // The version digit follows 8 digits, a hyphen, 4 digits and a hyphen, which puts it at index
  // 14.
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(a, storage::new_uuid());
}

}  // namespace
}  // namespace mcp
