/*
 * Checks page history through its two public calls, `remember` and `history_list`, and counts rows
 * directly where a listing would hide them behind its own limits. The cases cover repeated texts,
 * trimming to 100 versions, both limits of a listing, and the error code for each kind of refused
 * path or text.
 */
#include "folder/journal/test_support.h"

namespace journal::testing {
namespace {

class HistoryTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    db_ = open_db();
  }
  // The path is pasted into a quoted SQL literal, so it must not contain a single quote.
  std::int64_t rows(const std::string& path = "a.md") {
    return scalar(db_, "SELECT count(*) FROM history WHERE vault='v' AND path='" + path + "'");
  }
  Database db_;
};

TEST_F(HistoryTest, RememberSkipsTheNewestTextAndKeepsOneHundred) {
  ASSERT_TRUE(remember(db_, "v", "a.md", "one").has_value());
  ASSERT_TRUE(remember(db_, "v", "a.md", "one").has_value());
  EXPECT_EQ(rows(), 1);
  ASSERT_TRUE(remember(db_, "v", "a.md", "two").has_value());
  ASSERT_TRUE(remember(db_, "v", "a.md", "one").has_value());
  // Only the newest version is compared: "one" is stored again because "two" came between.
  EXPECT_EQ(rows(), 3);
  // Another folder and another page are separate histories.
  ASSERT_TRUE(remember(db_, "w", "a.md", "one").has_value());
  ASSERT_TRUE(remember(db_, "v", "b.md", "one").has_value());
  EXPECT_EQ(rows(), 3);

  for (int i = 0; i < 101; ++i) ASSERT_TRUE(remember(db_, "v", "a.md", "text " + std::to_string(i)).has_value());
  // 3 + 101 rows make 104, so the four oldest go: "one", "two", "one" and "text 0".
  EXPECT_EQ(rows(), 100);
  auto listed = history_list(db_, "v", "a.md");
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 60u);
  EXPECT_EQ(listed->front().text, "text 100");
  EXPECT_EQ(listed->back().text, "text 41");
  // Any surviving "one" or "text 0" would sort before "text 1" and become the minimum, so this
  // proves that the oldest rows went.
  EXPECT_EQ(scalar(db_, "SELECT min(body) = 'text 1' FROM history WHERE vault='v' AND path='a.md'"), 1);
  EXPECT_EQ(rows("b.md"), 1);
}

TEST_F(HistoryTest, ListingStopsBefore32MiB) {
  const std::size_t mib = 1 << 20;
  for (char c : std::string("abcde")) ASSERT_TRUE(remember(db_, "v", "big.md", std::string(8 * mib, c)).has_value());
  auto listed = history_list(db_, "v", "big.md");
  ASSERT_TRUE(listed.has_value());
  // The bodies e, d, c and b add up to exactly 32 MiB and are listed; a would make 40 MiB.
  ASSERT_EQ(listed->size(), 4u);
  EXPECT_EQ(listed->front().text[0], 'e');
  EXPECT_EQ(listed->back().text[0], 'b');
  for (std::size_t i = 1; i < listed->size(); ++i) EXPECT_GT((*listed)[i - 1].id, (*listed)[i].id);
  EXPECT_EQ(listed->front().path, "big.md");
}

TEST_F(HistoryTest, RuleFailures) {
  struct Case {
    std::string path;
    std::string text;
    std::string code;
  } cases[] = {
      {"a.json", "t", "unsupported"},
      {"image.png", "t", "unsupported"},
      {"../a.md", "t", "bad_path"},
      {".quillfen/project.json", "{}", "bad_path"},
      {"a.md", std::string("a\0b", 3), "unsupported"},
      {"a.md", std::string(kMaxTextBytes + 1, 'x'), "too_large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.code);
    auto got = remember(db_, "v", c.path, c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(error_text(got.error()), c.code);
  }
  // A text of exactly the limit is accepted; the case above was one byte longer.
  EXPECT_TRUE(remember(db_, "v", "notes/a.txt", std::string(kMaxTextBytes, 'x')).has_value());
  // One row in total also shows that none of the refused texts was stored.
  EXPECT_EQ(scalar(db_, "SELECT count(*) FROM history"), 1);

  EXPECT_TRUE(history_list(db_, "v", ".quillfen/project.json").has_value());
  for (const char* path : {"../a.md", ".quillfen/other.json", "a//b.md"}) {
    auto listed = history_list(db_, "v", path);
    ASSERT_FALSE(listed.has_value()) << path;
    EXPECT_EQ(error_text(listed.error()), "bad_path");
  }
}

}  // namespace
}  // namespace journal::testing
