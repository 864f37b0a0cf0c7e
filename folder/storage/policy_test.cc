/*
 * Checks the name, path, comparison and record rules with tables of inputs and expected results,
 * many of them a pair on either side of a limit. A second group builds pseudo-random byte strings
 * and requires the two UTF-8 validators to agree with ICU on each. The tables use non-fatal
 * expectations, so one failing row doesn't hide the rest, except where a later statement depends
 * on the result.
 */
#include "folder/storage/policy.h"

#include <gtest/gtest.h>

#include <unicode/ustring.h>

#include "folder/storage/detail.h"

namespace storage {
namespace {

// The count is in units, not bytes: 100 copies of a two-byte letter make 200 bytes.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(PolicyTest, ValidName) {
  struct Case {
    // A std::string rather than a character pointer, so that the row with an embedded NUL keeps
    // all 8 of its bytes instead of ending at the NUL.
    std::string name;
    bool valid;
  };
  // Rows sit close to the edge of each rule: 255 and 256 bytes, U+0085 and U+00A0, "COM0" and
  // "COM10", "build" and "builds". A change to a rule in valid_name should show up as one of these
  // pairs flipping.
  const Case cases[] = {
      {"notes.md", true},
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
      {repeat("ж", 100), true},    // 200 bytes
      {repeat("ж", 128), false},   // 256 bytes
      {"", false},
      {".", false},
      {"..", false},
      {".hidden", false},
      {"trailing.", false},
      {"trailing ", false},
      {" leading", true},
      {"tab\there", false},
      {std::string("nul\0byte", 8), false},
      {"del\x7f", false},
      {"c1\xC2\x85", false},       // U+0085
      {"nbsp\xC2\xA0", true},      // U+00A0 is no control character
      {"bad\xFF", false},          // not UTF-8
      {"over\xC0\xAF", false},     // overlong '/'
      {"sur\xED\xA0\x80", false},  // a surrogate
      {"cut\xE2\x82", false},      // truncated sequence
      {"a<b", false}, {"a>b", false}, {"a:b", false}, {"a\"b", false}, {"a/b", false},
      {"a\\b", false}, {"a|b", false}, {"a?b", false}, {"a*b", false},
      {"con.txt", false}, {"Aux", false}, {"com1.md", false}, {"LPT0", false}, {"COM0", false},
      {"com\xC2\xB2.md", false}, {"COM\xC2\xB9.txt", false}, {"nul", false}, {"clock$", false},
      {"CONIN$.md", false}, {"conout$", false},
      {"COM10", true}, {"COM1x", true}, {"LPT", true}, {"console.md", true}, {"CON .md", true},
      {"com\xC2\xB4", true},       // an acute accent is no superscript digit
      {"build", false}, {"Build", false}, {"DIST", false}, {"target", false}, {"__pycache__", false},
      {"node_modules", false}, {"Node_Modules", false},
      {"build.md", true}, {"builds", true}, {"distance", true},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_name(c.name), c.valid) << '"' << c.name << '"';
}

TEST(PolicyTest, ValidRelativePath) {
  // 64 components of 63 bytes: 64 * 63 + 63 separators = 4,095 bytes.
  std::string deep = repeat(std::string(63, 'd') + "/", 63) + std::string(63, 'd');
  // 63 components of 64 bytes with their slash make 4,032, and a last name of 64 brings the total
  // to 4,096. One more byte leaves 64 components and a valid 65-byte last name, so only the byte
  // limit can refuse it.
  std::string exact_4096 = repeat(std::string(63, 'd') + "/", 63) + std::string(64, 'd');
  struct Case {
    std::string path;
    bool valid;
  };
  // The rows with empty, "." and ".." components show that such paths are refused, not tidied into
  // an acceptable form.
  const Case cases[] = {
      {"a.md", true},
      {"notes/dist.md", true},
      {"notes/dist/a.md", false},
      {"a//b.md", false},
      {"/a.md", false},
      {"a.md/", false},
      {"./a.md", false},
      {"../a.md", false},
      {"a/../b.md", false},
      {".quillfen/project.json", false},
      {repeat("a/", 63) + "a", true},   // 64 components
      {repeat("a/", 64) + "a", false},  // 65 components
      {deep, true},
      {exact_4096, true},
      {exact_4096 + "d", false},  // 4,097 bytes, every name valid
      {"", false},
  };
  for (const Case& c : cases) {
    auto got = valid_relative_path(c.path);
    // The message is cut to 80 bytes because some paths run to about 4,096; the size tells the
    // long rows apart.
    EXPECT_EQ(got.has_value(), c.valid) << c.path.substr(0, 80) << " (" << c.path.size() << " bytes)";
    // The expectation above doesn't stop the test, and reading an empty optional would be
    // undefined.
    if (got) {
      EXPECT_EQ(*got, c.path);
    }
  }
  // Guards the fixture itself: if its length drifted, the rows around the byte limit would no
  // longer test that limit.
  EXPECT_EQ(exact_4096.size(), 4096u);
}

TEST(PolicyTest, ExtensionsAndClasses) {
  struct Case {
    std::string path;
    std::string ext;
    bool text;
    bool media;
  };
  // The rows with a dot only in a folder name expect an extension containing a slash. They pin the
  // rule that the last dot of the whole path counts and that such a path is neither text nor
  // media.
  const Case cases[] = {
      {"notes/a.MD", "md", true, false},
      {"a.markdown", "markdown", true, false},
      {"a.txt", "txt", true, false},
      {"pic.JPEG", "jpeg", false, true},
      {"clip.webm", "webm", false, true},
      {"doc.pdf", "pdf", false, true},
      {"board.canvas", "canvas", false, false},
      {"notes.release/readme", "release/readme", false, false},
      {"dir.md/file", "md/file", false, false},
      {"plain", "", false, false},
      {"ends.", "", false, false},
      {"a.docx", "docx", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extension_of(c.path), c.ext) << c.path;
    EXPECT_EQ(is_text_path(c.path), c.text) << c.path;
    EXPECT_EQ(is_media_path(c.path), c.media) << c.path;
  }
}

TEST(PolicyTest, MetadataKind) {
  // Keeps the two refusals apart, so a path refused for the wrong reason fails the test as well.
  enum Want { Accepted, Bad, NotServed };
  // Lower case with hyphens is the one accepted spelling; the rows below also try it in upper
  // case, without hyphens and in braces, and expect a bad path for each.
  const std::string id = "0b5c3a3e-7d1f-4c55-9a0e-2f4f1c9d8e7a";
  struct Case {
    std::string path;
    Want want;
  };
  const Case cases[] = {
      {".quillfen/project.json", Accepted},
      {".quillfen/Project.json", Bad},
      {".quillfen/pages/" + id + ".json", Accepted},
      {".quillfen/boards/" + id + ".json", Accepted},
      {".quillfen/tasks/" + id + ".json", Accepted},
      {".quillfen/tasks/0B5C3A3E-7D1F-4C55-9A0E-2F4F1C9D8E7A.json", Bad},
      {".quillfen/tasks/0b5c3a3e7d1f4c559a0e2f4f1c9d8e7a.json", Bad},
      {".quillfen/tasks/{" + id + "}.json", Bad},
      {".quillfen/pages/" + id + ".md", Bad},
      {".quillfen/pages/x/" + id + ".json", Bad},
      {".quillfen/notes.json", Bad},
      {".quillfen/other/" + id + ".json", Bad},
      {"notes/a.md", Accepted},
      {"notes/.a.md", Bad},
      {"image.png", NotServed},
      {"board.canvas", NotServed},
  };
  for (const Case& c : cases) {
    auto got = metadata_kind(c.path);
    switch (c.want) {
      case Accepted: EXPECT_TRUE(got.has_value()) << c.path; break;
      case Bad:
        // Has to be fatal: calling error() on a result that holds a value is undefined.
        ASSERT_FALSE(got.has_value()) << c.path;
        EXPECT_EQ(got.error().kind, ErrorKind::BadPath) << c.path;
        break;
      case NotServed:
        ASSERT_FALSE(got.has_value()) << c.path;
        EXPECT_EQ(got.error().kind, ErrorKind::Unsupported) << c.path;
        break;
    }
  }
}

TEST(PolicyTest, NamesCompareByNfc) {
  const std::string nfc = "caf\xC3\xA9";      // café, precomposed
  const std::string nfd = "cafe\xCC\x81";     // e + combining acute
  EXPECT_TRUE(same_name(nfc, nfd));
  EXPECT_TRUE(same_name("a.md", "a.md"));
  EXPECT_FALSE(same_name("Notes", "notes"));  // case is not part of the comparison
  // One side is not ASCII, so both are normalized and compared; the accent survives NFC and keeps
  // them different.
  EXPECT_FALSE(same_name(nfc, "cafe"));
  EXPECT_EQ(to_nfc(nfd), nfc);
  EXPECT_EQ(to_nfc(nfc), nfc);
  // A lone 0xFF can't begin a sequence, so it comes back as EF BF BD, the UTF-8 form of U+FFFD.
  EXPECT_EQ(to_nfc("\xFF"), "\xEF\xBF\xBD");
  EXPECT_TRUE(detail::same_name_ignoring_case("\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\xBF\xD1\x80\xD0\xB8"));  // При / при
  // Needs both steps: E and the combining accent compose into one capital letter, which then folds
  // to the small one in the other name.
  EXPECT_TRUE(detail::same_name_ignoring_case("CAFE\xCC\x81", nfc));
  // The case key is one text for all of these.
  EXPECT_EQ(case_key("CAFE\xCC\x81"), case_key(nfc));
  // Full folding turns the sharp s into "ss", so both sides become "strasse". The literal is split
  // because a hex escape would otherwise take the following "e" as another digit.
  EXPECT_EQ(case_key("Stra\xC3\x9F" "e"), case_key("STRASSE"));
  EXPECT_NE(case_key("Notes"), case_key("Note"));
}

TEST(PolicyTest, ProjectMarkerRecords) {
  struct Case {
    std::string text;
    bool readable;
  };
  // The readable rows show that blanks, tabs, CR and LF may surround the object and that 1.0
  // serves as well as 1. The others each break one rule, such as a third member, a repeated "id",
  // text after the object or a member of the wrong type.
  const Case cases[] = {
      {R"({"id":"p1","version":1})", true},
      {" \t\r\n{\"version\": 1.0, \"id\": \"p1\"}\n\r\t ", true},
      {R"({"id":"p1","version":1,"extra":true})", false},
      {R"({"id":"p1"})", false},
      {R"({"id":"p1","id":"p2","version":1})", false},
      {R"({"id":"p1","version":1} x)", false},
      {R"({"id":"p1","version":1}{})", false},
      {R"({"id":1,"version":1})", false},
      {R"({"id":"p1","version":"1"})", false},
      {"\xEF\xBB\xBF{\"id\":\"p1\",\"version\":1}", false},
      {R"([])", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_project_marker(c.text).has_value(), c.readable) << c.text;
  auto marker = parse_project_marker(R"({"id":"p1","version":2})");
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->id, "p1");
  EXPECT_EQ(marker->version, 2);
}

TEST(PolicyTest, IndexRecords) {
  std::string nested_ok = std::string(127, '[') + std::string(127, ']');
  // Inside the record's own object these 128 arrays reach depth 129, one more than the reader
  // allows.
  std::string nested_deep = std::string(128, '[') + std::string(128, ']');
  struct Case {
    std::string text;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {R"({"id":"p1","format":4,"pages":[1,2]})", "p1"},
      {R"({"id":"p1","a":1,"a":2})", "p1"},  // other members are passed over
      {R"({"id":"p1","id":"p2"})", std::nullopt},
      {R"({"format":4})", std::nullopt},
      {R"({"id":null})", std::nullopt},
      {R"({"id":"p1"} trailing)", std::nullopt},
      {"{\"id\":\"p1\",\"x\":" + nested_ok + "}", "p1"},   // depth 128 in all
      {"{\"id\":\"p1\",\"x\":" + nested_deep + "}", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_index_id(c.text), c.id) << c.text.substr(0, 60);
}

}  // namespace
}  // namespace storage

namespace storage {
namespace {

// ICU's strict conversion, an oracle independent of the layer's own decoders.
bool icu_valid(const std::string& s) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // With no buffer the call only measures, so non-empty well-formed text ends in a buffer overflow
  // status. That is why the next line looks for the two encoding errors instead of any failure.
  u_strFromUTF8(nullptr, 0, &length, s.data(), static_cast<int32_t>(s.size()), &status);
  return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_CHAR_FOUND;
}

// Random texts made of well-formed and ill-formed pieces, laid across the 16-byte blocks of
// the vector validator, must be judged alike by all three validators.
TEST(Utf8Test, VectorScalarAndIcuAgree) {
  // The first 11 pieces must stay the well-formed ones, because the draw below picks among them by
  // that number. Several lie at the ends of their ranges: C2 80 is the lowest two-byte character
  // and F4 8F BF BF is U+10FFFF.
  const std::string pieces[] = {
      "a", "hello world ", "\xD0\xBF", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xEF\xBF\xBF", "\xED\x9F\xBF",
      "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xE2\x82\xAC",
      // ill-formed
      "\x80", "\xBF", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
      "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xFE", "\xC2",
      "\xE2\x82", "\xF0\x90\x80", "\xC2\xC2\x80", "\xE2\x82\x82\xAC"};
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of a generator that wraps at a power of two repeat after short periods, so only
    // the high 31 bits are used.
    return state >> 33;
  };
  int invalid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    // From 0 to 23 pieces, so the empty text occurs too.
    std::size_t count = next() % 24;
    for (std::size_t i = 0; i < count; ++i) {
      // Mostly well-formed pieces, so that a single bad piece is the deciding one.
      std::size_t k = next() % 100 < 85 ? next() % 11 : next() % std::size(pieces);
      s += pieces[k];
    }
    // Judged on the joined text, since pieces can repair each other: a lone C2 followed by a lone
    // 80 is a valid character.
    bool want = icu_valid(s);
    invalid += !want;
    ASSERT_EQ(detail::valid_utf8_scalar(s), want) << ::testing::PrintToString(s);
    ASSERT_EQ(valid_utf8(s), want) << ::testing::PrintToString(s);
  }
  // The two bounds make sure that over 1,000 texts of each sort were tried; agreement on nearly
  // one-sided input would prove little.
  EXPECT_GT(invalid, 1000);
  EXPECT_LT(invalid, 19000);
  // The NUL rule sits on top of the encoding.
  EXPECT_FALSE(detail::valid_text(std::string(40, 'a') + '\0' + "b"));
  // The same text passes here because NUL is well-formed UTF-8; it sits at offset 40, beyond the
  // first two 16-byte blocks.
  EXPECT_TRUE(valid_utf8(std::string(40, 'a') + '\0' + "b"));
}

}  // namespace
}  // namespace storage
