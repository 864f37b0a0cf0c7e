/*
 * Checks the JSON writer and reader against nlohmann's own dump and parse where those can serve as
 * the model, and against hand-built text or values elsewhere. Writer tests compare reference with
 * json_text and json_size, and expect_same also has write_json append to existing text; the values
 * are chosen edge cases, faulty UTF-8, escapes at shifting offsets and random trees from
 * Generator. Reader tests look at the value, the path in too_deep and the duplicate name that
 * parse_json gives. The side-string test passes the parsed value on to place_side_strings.
 */
#include "desktop/json_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace desktop {
namespace {

using Json = nlohmann::json;

// The model the writer must match byte for byte. The `replace` handler matters: with the default
// strict one, dump throws on invalid UTF-8, and the fault tests would have nothing to compare
// with.
std::string reference(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Every byte as \xNN, so a failing comparison shows what differs.
std::string hex(const std::string& text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    // The backslash is written as \x5c too, so two different texts can't look alike: a newline
    // gives \x0a, while the four characters \x0a give \x5cx0a.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xF]);
    }
  }
  return out;
}

// Holds json_text, json_size and the appending write_json to one expected text. A mismatch is
// reported without stopping the test, so one run shows each failing label.
void expect_same(const Json& value, const std::string& label) {
  const std::string expected = reference(value);
  const std::string written = json_text(value);
  EXPECT_EQ(hex(written), hex(expected)) << label;
  EXPECT_EQ(json_size(value), expected.size()) << label;
  // Written after other text, as the envelope does: the text before is kept.
  std::string appended = "{\"ok\":true,\"value\":";
  write_json(value, appended);
  EXPECT_EQ(hex(appended), hex("{\"ok\":true,\"value\":" + expected)) << label << " (appended)";
}

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

std::string all_ascii() {
  std::string out;
  for (int c = 0; c < 0x80; ++c) out.push_back(static_cast<char>(c));
  return out;
}

struct Case {
  const char* name;
  Json value;
};

TEST(JsonText, MatchesTheLibraryOnChosenValues) {
  // No expected text is spelled out, since reference supplies it. NaN and the infinities come out
  // as null, a binary value as an object with `bytes` and `subtype`, and 3.0 keeps its `.0`.
  const std::vector<Case> cases = {
      {"null", nullptr},
      {"true", true},
      {"false", false},
      {"zero", 0},
      {"negative", -42},
      {"int64 min", std::numeric_limits<std::int64_t>::min()},
      {"int64 max", std::numeric_limits<std::int64_t>::max()},
      {"uint64 max", std::numeric_limits<std::uint64_t>::max()},
      {"unsigned zero", std::uint64_t{0}},
      {"float zero", 0.0},
      {"negative zero", -0.0},
      {"integral float", 3.0},
      {"fraction", 0.1},
      {"huge", 1e300},
      {"tiny", 5e-324},
      {"double max", std::numeric_limits<double>::max()},
      {"negative fraction", -123.456e-7},
      {"nan", std::numeric_limits<double>::quiet_NaN()},
      {"infinity", std::numeric_limits<double>::infinity()},
      {"negative infinity", -std::numeric_limits<double>::infinity()},
      {"empty string", ""},
      {"every ascii byte", all_ascii()},
      {"quotes and backslashes", "\"\\\"\\\\ a\\b\"\""},
      {"only escapes", "\n\n\t\r\"\\"},
      {"delete", "\x7f"},
      {"two-byte edges", "\u0080 \u07ff"},
      {"three-byte edges", "\u0800 \ud7ff \ue000 \uffff \ufffd"},
      {"line and paragraph separators", "a\u2028b\u2029c"},
      {"four-byte edges", "\U00010000 \U0010FFFF \U0001F600"},
      {"long markdown", std::string(1000, 'x') + "\n# Title\n\n- item \"quoted\" \u00e9\u4e2d\U0001F600\n" + std::string(37, 'y')},
      {"empty object", Json::object()},
      {"empty array", Json::array()},
      {"nested",
       Json{{"b", {1, 2.5, "three", nullptr, Json::array(), Json::object()}},
            {"a", {{"deep", {{"deeper", {true, false}}}}}},
            {"key \"with\"\nescapes\u00e9", "v"}}},
      {"array of arrays", Json::array({Json::array({Json::array({1})}), Json::array()})},
      {"invalid key", Json{{bytes({'k', 0xFF, 'e'}), 1}, {"ok", bytes({0xC3})}}},
      {"binary", Json::binary({1, 2, 255})},
      {"binary with subtype", Json::binary({7}, 42)},
  };
  for (const auto& c : cases) expect_same(c.value, c.name);
}

TEST(JsonText, InvalidUtf8IsReplacedAsTheLibraryDoes) {
  // The rows break UTF-8 in different ways: continuations without a lead, leads cut short,
  // overlong forms such as C0 AF for a slash, surrogates, and values past U+10FFFF. How many
  // replacement characters each gives is the library's decision.
  const std::vector<std::pair<const char*, std::string>> faults = {
      {"lone continuation", bytes({0x80})},
      {"continuations", bytes({0xBF, 0x80, 0xBF})},
      {"truncated two-byte", bytes({0xC3})},
      {"truncated three-byte", bytes({0xE2, 0x82})},
      {"truncated four-byte", bytes({0xF0, 0x9F, 0x98})},
      {"lead then ascii", bytes({0xE2, 'a', 0x82, 0xAC})},
      {"lead then lead", bytes({0xC3, 0xC3, 0xA9})},
      {"overlong slash", bytes({0xC0, 0xAF})},
      {"overlong C1", bytes({0xC1, 0xBF})},
      {"overlong three-byte", bytes({0xE0, 0x80, 0xAF})},
      {"overlong three-byte top", bytes({0xE0, 0x9F, 0xBF})},
      {"overlong four-byte", bytes({0xF0, 0x8F, 0xBF, 0xBF})},
      {"high surrogate", bytes({0xED, 0xA0, 0x80})},
      {"low surrogate", bytes({0xED, 0xBF, 0xBF})},
      {"surrogate pair", bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})},
      {"past U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80})},
      {"F5 lead", bytes({0xF5, 0x80, 0x80, 0x80})},
      {"FE and FF", bytes({0xFE, 0xFF})},
      {"five-byte form", bytes({0xF8, 0x88, 0x80, 0x80, 0x80})},
  };
  // Each fault alone, at the start, in the middle, at the end, next to escapes, and straddling
  // the 16-byte blocks the scan reads.
  for (const auto& [name, fault] : faults) {
    // With 15 letters in front, the fault's first byte is the last of the first block and the rest
    // falls into the next. With 14, a three-byte fault takes offsets 14 to 16 and ends the text
    // one byte into the second block.
    const std::vector<std::string> placements = {
        fault,
        fault + "tail",
        "head" + fault + "tail",
        "head\u00e9" + fault,
        "\n" + fault + "\"",
        std::string(15, 'a') + fault + std::string(20, 'b'),
        std::string(14, 'a') + fault,
        fault + fault + "\U0001F600" + fault,
    };
    for (std::size_t i = 0; i < placements.size(); ++i) {
      expect_same(Json(placements[i]), std::string(name) + " placement " + std::to_string(i));
    }
    expect_same(Json{{"before", "valid"}, {"odd", fault}, {"z", {"\u00e9", fault}}}, std::string(name) + " in an object");
  }
}

TEST(JsonText, EscapesAtEveryOffset) {
  // A special byte or character inserted at each position around and across the 16-byte blocks
  // the scan reads, in ASCII, in two-byte text (where an odd position splits a character) and
  // in a mix of both.
  std::string cyrillic;
  std::string mixed;
  for (int i = 0; i < 25; ++i) cyrillic += i % 2 ? "\u0436" : "\u0451";
  for (int i = 0; i < 12; ++i) mixed += i % 3 ? "ab\u0416" : "c\u00e9";
  const std::vector<std::string> bases = {std::string(50, 'x'), cyrillic, mixed};
  // NUL is built by count, because the literal "\0" would convert to an empty string. The last
  // three are faults: an overlong pair, a lone continuation and a lead without its own
  // continuations.
  const std::vector<std::string> specials = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\u00e9", "\u20ac",
                                             "\U0001F600", bytes({0xC1, 0xBF}), bytes({0x80}), bytes({0xE0})};
  for (std::size_t b = 0; b < bases.size(); ++b) {
    for (const auto& special : specials) {
      for (std::size_t at = 0; at <= bases[b].size(); ++at) {
        std::string text = bases[b];
        text.insert(at, special);
        expect_same(Json(text), "base " + std::to_string(b) + ": " + hex(special) + " at " + std::to_string(at));
      }
    }
  }
}

// Random values: strings built from pieces biased to what the writer treats specially.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  // Gives a scalar or, while `depth` is above 0, possibly a container whose members get depth - 1.
  // At 0 the pick is limited to cases 0 to 6, which ends the recursion, so value(4) nests at most
  // four containers.
  Json value(int depth) {
    switch (pick(depth > 0 ? 9 : 7)) {
      case 0: return nullptr;
      case 1: return pick(2) == 0;
      case 2: return static_cast<std::int64_t>(rng_());
      case 3: return static_cast<std::uint64_t>(rng_());
      case 4: return number();
      case 5:
      case 6: return string();
      case 7: {
        Json array = Json::array();
        for (int i = pick(6); i > 0; --i) array.push_back(value(depth - 1));
        return array;
      }
      default: {
        Json object = Json::object();
        for (int i = pick(6); i > 0; --i) object[string()] = value(depth - 1);
        return object;
      }
    }
  }

  // Most strings are valid UTF-8, so that whole strings go through the fast path.
  std::string string() {
    // Two strings in three are kept valid: they draw from cases 0 to 7 and have append_code_point
    // swap out bad values. The rest draw from 0 to 10 and may still turn out valid.
    const bool valid = pick(3) != 0;
    std::string out;
    for (int pieces = pick(12); pieces > 0; --pieces) {
      switch (pick(valid ? 8 : 11)) {
        case 0:
        case 1:
        case 2: out.append(static_cast<std::size_t>(pick(40)), static_cast<char>('a' + pick(26))); break;
        case 3: out.push_back(static_cast<char>(pick(0x20))); break;
        case 4: out.push_back("\"\\\x7f/ "[pick(5)]); break;
        case 5:
        case 6: append_code_point(out, valid); break;
        case 7: {  // Cyrillic with spaces, long enough to fill whole blocks
          for (int chars = pick(40); chars > 0; --chars) {
            if (pick(6) == 0) out.push_back(' ');
            else append_utf8(out, 0x410 + static_cast<std::uint32_t>(pick(0x50)));
          }
          break;
        }
        // Only in the strings that may be invalid:
        case 8: out.push_back(static_cast<char>(0x80 + pick(0x80))); break;
        case 9: {  // a sequence cut short
          std::string cp;
          append_code_point(cp);
          // Keeps 1 to size - 1 bytes, so a four-byte character leaves 1, 2 or 3. A one-byte
          // result, possible when 0x80 is moved down to 0x7E or 0x7F, is kept whole, since pick(0)
          // would divide by zero.
          out.append(cp, 0, cp.size() > 1 ? static_cast<std::size_t>(1 + pick(static_cast<int>(cp.size()) - 1)) : 1);
          break;
        }
        default: out.push_back(static_cast<char>(pick(256))); break;
      }
    }
    return out;
  }

 private:
  // Gives 0 to n - 1, so `n` must be above 0. The remainder is taken in unsigned 64 bits and can't
  // come out negative.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

  double number() {
    if (pick(2) == 0) {
      std::uint64_t bits = rng_();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;  // any double, NaN and infinities included
    }
    // Thousandths from -1000 to 1000: a remainder of 1001500 becomes 1500, then 1.5. The cast to
    // signed comes before the subtraction, which would otherwise wrap for remainders under
    // 1000000.
    return static_cast<double>(static_cast<std::int64_t>(rng_() % 2000001) - 1000000) / 1000.0;
  }

  // A code point near the edges of the encoding's ranges; unless `valid`, surrogates and those
  // past U+10FFFF too, which encode to invalid UTF-8.
  void append_code_point(std::string& out, bool valid = false) {
    static constexpr std::uint32_t edges[] = {0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDFFF, 0xE000, 0xFFFF,
                                              0x10000, 0x10FFFF, 0x110000, 0x2028, 0xFEFF, 0x1F600};
    std::uint32_t cp = edges[pick(static_cast<int>(std::size(edges)))];
    // Moves the edge by -2 to +2. With a pick of 0 the unsigned subtraction wraps and the addition
    // wraps back, so 0x800 becomes 0x7FE; the five results around 0x800 cover both two-byte and
    // three-byte forms.
    cp += static_cast<std::uint32_t>(pick(5)) - 2;
    if (valid && ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) cp = 0xE9;
    append_utf8(out, cp);
  }

  // The encoding's bit pattern for any value up to 0x1FFFFF, surrogates included.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    // The lead byte's high bits give the length and each later byte carries six bits: 0xE9 becomes
    // C3 A9. Nothing is rejected here, so 0xD800 becomes ED A0 80 and 0x110000 becomes F4 90 80
    // 80, both invalid.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | ((cp >> 18) & 0x07)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  std::mt19937_64 rng_;
};

TEST(JsonText, MatchesTheLibraryOnRandomValues) {
  Generator generator(20240611);
  for (int i = 0; i < 20000; ++i) {
    const Json value = generator.value(4);
    const std::string expected = reference(value);
    const std::string written = json_text(value);
    ASSERT_EQ(hex(written), hex(expected)) << "value " << i;
    ASSERT_EQ(json_size(value), expected.size()) << "value " << i;
  }
}

// `depth` arrays, one inside the other, around `inner`.
std::string nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonRead, NestingStopsAtTheBound) {
  using Names = std::vector<std::string>;
  struct Row {
    const char* name;
    std::string text;
    std::optional<Names> too_deep;
  };
  // The bound used below is 4, and the outermost container counts as level 1. In
  // {"args":{"x":[[[1]]],"y":2}} the arrays are levels 3, 4 and 5, so the innermost is dropped and
  // the path is args, x.
  const Row rows[] = {
      {"at the bound", nested(4), std::nullopt},
      {"objects at the bound", R"({"a":{"b":{"c":{"d":1}}}})", std::nullopt},
      {"past the bound", nested(5), Names{"", ""}},
      {"in a member", R"({"args":{"x":[[[1]]],"y":2}})", Names{"args", "x"}},
      {"in the second member", R"({"args":{"y":[],"x":[[[[]]]]}})", Names{"args", "x"}},
      {"brackets in strings do not count", R"(["[[[[[[[[", {"k]]]]]]]": "{{{{{{"}])", std::nullopt},
      {"at the first level", R"({"id":[[[[[0]]]]]})", Names{"id", ""}},
  };
  for (const auto& row : rows) {
    auto parsed = parse_json(row.text, 4);
    EXPECT_FALSE(parsed.value.is_discarded()) << row.name;
    EXPECT_EQ(parsed.too_deep, row.too_deep) << row.name;
    if (!row.too_deep) {
      EXPECT_EQ(parsed.value, Json::parse(row.text)) << row.name;
    }
  }
  // What lies past the bound reads as null; everything beside it is kept.
  auto parsed = parse_json(R"({"args":{"y":2,"x":[[[[]]]],"z":[3]},"cmd":"local"})", 4);
  EXPECT_EQ(parsed.value, Json::parse(R"({"args":{"y":2,"x":[[null]],"z":[3]},"cmd":"local"})"));
  EXPECT_TRUE(parse_json("[1,", 4).value.is_discarded());
  // The part past the bound is dropped, yet the text must still be JSON to its end: the stray x
  // discards the whole value.
  EXPECT_TRUE(parse_json(nested(5) + " x", 4).value.is_discarded());
}

TEST(JsonRead, TheFirstMemberNamedTwiceInOneObject) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> duplicate;
  };
  // Names count per object, so `a` may appear again in a nested object or in another element of an
  // array. In the row with two `o` members, the closed inner object's `a` must not count against
  // the outer one.
  const Row rows[] = {
      {"none", R"({"a":1,"b":{"a":2},"c":[{"a":3},{"a":4}]})", std::nullopt},
      {"at the top", R"({"a":1,"b":2,"a":3})", "a"},
      {"in a nested object", R"({"a":{"x":1,"x":2}})", "x"},
      {"in an array's object", R"([1,{"k":[],"k":{}}])", "k"},
      {"the first of two", R"({"b":{"y":1,"y":1},"a":1,"a":1})", "y"},
      {"after a closed object", R"({"o":{"a":1},"a":2,"o":3})", "o"},
      {"past the bound is not read", R"({"a":[[[{"z":1,"z":2}]]]})", std::nullopt},
  };
  for (const auto& row : rows) {
    std::optional<std::string> duplicate;
    auto parsed = parse_json(row.text, 4, &duplicate);
    EXPECT_FALSE(parsed.value.is_discarded()) << row.name;
    EXPECT_EQ(duplicate, row.duplicate) << row.name;
  }
  // The value keeps the last, as the library's reader does.
  std::optional<std::string> duplicate;
  EXPECT_EQ(parse_json(R"({"a":1,"a":2})", 4, &duplicate).value, Json::parse(R"({"a":2})"));
}

// A page message of a few hundred kilobytes used to take the stack down in any recursive copy
// or walk of the value.
TEST(JsonRead, AHundredThousandLevelsAreRefusedWithoutRecursion) {
  auto parsed = parse_json(R"({"cmd":"local","args":{"command":{"kind":"recent","x":)" + nested(100'000) + "}}}",
                           kArgumentDepth + 2);
  ASSERT_TRUE(parsed.value.is_object());
  EXPECT_EQ(parsed.too_deep, (std::vector<std::string>{"args", "command"}));
  // The argument `command` nests 128 levels: itself and 127 arrays, the last one null.
  Json copy = parsed.value;
  // The library keeps members sorted by name, so `args` is written before `cmd` although the input
  // had them the other way round.
  EXPECT_EQ(json_text(copy), R"({"args":{"command":{"kind":"recent","x":)" + nested(kArgumentDepth - 1, "null") +
                                 R"(}},"cmd":"local"})");
}

TEST(JsonText, WritesAnyDepthWithoutRecursion) {
  constexpr std::size_t kDepth = 100'000;
  Json value = Json::array();
  Json* inner = &value;
  // Each round puts one object and one array inside the innermost array, going down by pointer
  // instead of recursion. The pointers stay good because a container gets no second child once
  // `inner` has moved on.
  for (std::size_t i = 1; i < kDepth; ++i) {
    inner->push_back(Json::object());
    inner = &(*inner)[0];
    (*inner)["k"] = Json::array();
    inner = &(*inner)["k"];
  }
  // Built by hand because the library's dump recurses and could exhaust the stack at this depth.
  // With kDepth at 3 the text would be [{"k":[{"k":[]}]}].
  std::string expected;
  for (std::size_t i = 1; i < kDepth; ++i) expected += R"([{"k":)";
  expected += "[]";
  for (std::size_t i = 1; i < kDepth; ++i) expected += "}]";
  EXPECT_EQ(json_text(value), expected);
}

TEST(JsonText, InvalidTypeNamesTheValueFound) {
  const std::pair<Json, const char*> rows[] = {
      {nullptr, "invalid type: null, expected a string"},
      {true, "invalid type: boolean `true`, expected a string"},
      {-5, "invalid type: integer `-5`, expected a string"},
      {7u, "invalid type: integer `7`, expected a string"},
      {1.5, "invalid type: floating point `1.5`, expected a string"},
      {"a\"b", "invalid type: string \"a\\\"b\", expected a string"},
      {Json::array(), "invalid type: sequence, expected a string"},
      {Json::object(), "invalid type: map, expected a string"},
  };
  for (const auto& [value, text] : rows) EXPECT_EQ(invalid_type(value, "a string"), text);
}

TEST(JsonRead, SideStringsTakeThePlacesTheTextNames) {
  // JSON doesn't allow a raw NUL inside a string, so the text spells it as an escape; the parsed
  // name then equals kSideMark, NUL included.
  const std::string mark = std::string("{\"") + "\\u0000side" + "\":";
  auto marked = [&](int k) { return mark + std::to_string(k) + "}"; };
  struct Case {
    std::string text;
    std::size_t strings;
    std::optional<Json> placed;  // nothing: refused
  };
  // Marks may name the strings in any order, as in the second row. The refused rows cover, in
  // turn, an index past the end, one used twice, a negative one, a string instead of a number, and
  // a string left without a place.
  const Case cases[] = {
      {"{\"a\":" + marked(0) + "}", 1, Json{{"a", "s0"}}},
      {"{\"a\":[1," + marked(1) + ",{\"b\":" + marked(0) + "}]}", 2, Json{{"a", Json::array({1, "s1", Json{{"b", "s0"}}})}}},
      // A member beside the mark makes it an object like any other.
      {"{\"a\":" + mark + "0,\"b\":1}," + "\"c\":" + marked(0) + "}", 1, Json{{"a", Json{{std::string(kSideMark), 0}, {"b", 1}}}, {"c", "s0"}}},
      {"{\"a\":" + marked(1) + "}", 1, std::nullopt},
      {"{\"a\":" + marked(0) + ",\"b\":" + marked(0) + "}", 1, std::nullopt},
      {"{\"a\":" + mark + "-1}}", 1, std::nullopt},
      {"{\"a\":" + mark + "\"0\"}}", 1, std::nullopt},
      {"{\"a\":" + marked(0) + "}", 2, std::nullopt},
  };
  for (const auto& c : cases) {
    auto value = parse_json(c.text, 8).value;
    ASSERT_FALSE(value.is_discarded()) << c.text;
    std::vector<std::string> side;
    for (std::size_t k = 0; k < c.strings; ++k) side.push_back("s" + std::to_string(k));
    const bool placed = place_side_strings(value, side);
    EXPECT_EQ(placed, c.placed.has_value()) << c.text;
    if (placed && c.placed) {
      EXPECT_EQ(value, *c.placed) << c.text;
    }
  }
}

}  // namespace
}  // namespace desktop
