/*
 * Runs read_call_body over one fixed body with a table of length lists and compares both the
 * accept-or-refuse outcome and the parts it cuts. A second step checks the bound on the number of
 * parts, using arrays of no bytes.
 */
#include "desktop/call_body.h"

#include <gtest/gtest.h>

namespace desktop {
namespace {

using Json = nlohmann::json;

TEST(CallBody, PartsAreCutByTheListedLengths) {
  // 7 bytes of text, 3 of binary and 2 of "xy" make 12, the sum an accepted list must reach. The
  // explicit 3 keeps the zero byte, where a plain C string would end.
  const std::string body = std::string("{\"a\":1}") + std::string("\x89\0\xff", 3) + "xy";
  struct Case {
    const char* name;
    std::string lengths;
    std::optional<std::vector<Json>> side;  // nothing: refused
  };
  // "7" and 64 entries of ",0" are 65 parts, exactly kMaxCallParts. Zero lengths let the count
  // grow while the body stays at 7 bytes.
  const std::string many = [] {
    std::string s = "7";
    for (int i = 0; i < 64; ++i) s += ",0";
    return s;
  }();
  const Case cases[] = {
      {"text and two arrays", "7,3,2", std::vector<Json>{Json::binary({0x89, 0x00, 0xff}), Json::binary({'x', 'y'})}},
      {"one array of the rest", "7,5", std::vector<Json>{Json::binary({0x89, 0x00, 0xff, 'x', 'y'})}},
      {"an empty array", "7,0,5", std::vector<Json>{Json::binary({}), Json::binary({0x89, 0x00, 0xff, 'x', 'y'})}},
      {"short of the body", "7,3", std::nullopt},
      {"past the body", "7,3,3", std::nullopt},
      {"the text alone", "12", std::nullopt},
      {"an empty entry", "7,,5", std::nullopt},
      {"a trailing comma", "7,5,", std::nullopt},
      {"a sign", "7,+5", std::nullopt},
      {"a space", "7, 5", std::nullopt},
      {"eleven digits", "7,00000000005", std::nullopt},
      {"lengths far past the body", "7,4294967295,4294967295,4294967295,4294967295,4294967291", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = read_call_body(c.lengths, body);
    // Stops the test on a mismatch, so past the next line both optionals hold a value and can be
    // dereferenced.
    ASSERT_EQ(got.has_value(), c.side.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->text, "{\"a\":1}") << c.name;
    EXPECT_EQ(got->side, *c.side) << c.name;
  }
  // As many arrays as a script message may carry beside its text, and not one more.
  const std::string text(7, ' ');
  EXPECT_TRUE(read_call_body(many, text));
  EXPECT_FALSE(read_call_body(many + ",0", text));
}

}  // namespace
}  // namespace desktop
