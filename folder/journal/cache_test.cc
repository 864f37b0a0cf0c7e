#include <memory>

#include "folder/fault.h"
#include "folder/journal/test_support.h"

namespace journal::testing {
namespace {

class CacheTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    db_ = open_db();
  }
  void put(const std::string& key, std::string value) {
    ASSERT_TRUE(cache_write(db_, CacheChange{key, std::move(value)}).has_value()) << key;
  }
  Database db_;
};

TEST_F(CacheTest, KeyRule) {
  struct Case {
    std::string key;
    bool valid;
  } cases[] = {
      {"", false},
      {std::string(512, 'k'), true},
      {std::string(513, 'k'), false},
      {"a\tb", false},
      {"a\x1f", false},
      {"a\x7f", false},
      {"a\xc2\x85", false},      // U+0085 NEXT LINE
      {"a\xc2\x9f", false},      // U+009F, last of the C1 controls
      {"a\xc2\xa0", true},       // U+00A0, just past them
      {"vault:\xf0\x9f\x93\x9d:index", true},
      {"a\xc0\x80", false},      // overlong NUL
      {"a\xed\xa0\x80", false},  // a surrogate
      {"a\xff", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.key));
    auto code = [](const auto& result) { return result ? std::string("ok") : error_text(result.error()); };
    std::string want = c.valid ? "ok" : "bad_path";
    EXPECT_EQ(code(cache_get(db_, c.key)), want);
    EXPECT_EQ(code(cache_write(db_, CacheChange{c.key, "v"})), want);
    EXPECT_EQ(code(cache_keys(db_, c.key)), want);
  }
}

TEST_F(CacheTest, ValueLimit) {
  ASSERT_TRUE(cache_write(db_, CacheChange{"big", std::string(kMaxValueBytes, 'v')}).has_value());
  auto over = cache_write(db_, CacheChange{"bigger", std::string(kMaxValueBytes + 1, 'v')});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(error_text(over.error()), "too_large");
  EXPECT_EQ(scalar(db_, "SELECT length(value) FROM cache WHERE key='big'"), static_cast<std::int64_t>(kMaxValueBytes));
  EXPECT_EQ(scalar(db_, "SELECT count(*) FROM cache WHERE key='bigger'"), 0);
}

TEST_F(CacheTest, WriteGetAndDelete) {
  put("k", "one");
  put("k", "two");
  EXPECT_EQ(*cache_get(db_, "k"), std::optional<std::string>("two"));
  ASSERT_TRUE(cache_write(db_, CacheChange{"k", std::nullopt}).has_value());
  EXPECT_EQ(*cache_get(db_, "k"), std::nullopt);
  EXPECT_TRUE(cache_write(db_, CacheChange{"never", std::nullopt}).has_value());
}

TEST_F(CacheTest, GetManyCapsKeysAndBytes) {
  const std::size_t mib = 1 << 20;
  std::vector<std::string> keys;
  for (int i = 0; i < 129; ++i) keys.push_back("k" + std::to_string(i));
  auto over = cache_get_many(db_, keys);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(error_text(over.error()), "too_large");
  keys.pop_back();
  put("k5", "five");
  auto all = cache_get_many(db_, keys);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 128u);
  EXPECT_EQ((*all)[4], std::nullopt);
  EXPECT_EQ((*all)[5], std::optional<std::string>("five"));

  put("a", std::string(3 * mib, 'a'));
  put("b", std::string(3 * mib, 'b'));
  put("c", std::string(1 * mib, 'c'));
  put("huge", std::string(5 * mib, 'h'));
  struct Case {
    std::vector<std::string> keys;
    std::size_t answered;
  } cases[] = {
      {{"a", "b", "c"}, 1},             // the second would bring the total to 6 MiB
      {{"huge", "c"}, 1},               // the first is returned however large
      {{"a", "missing", "c", "b"}, 3},  // a null adds nothing
      {{"c", "a"}, 2},                  // exactly 4 MiB is allowed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    auto got = cache_get_many(db_, c.keys);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), c.answered);
    for (std::size_t i = 0; i < c.answered; ++i) EXPECT_EQ((*got)[i], *cache_get(db_, c.keys[i]));
  }
  auto bad = cache_get_many(db_, {"a", ""});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(error_text(bad.error()), "bad_path");
}

TEST_F(CacheTest, PrefixListingIsExact) {
  for (const char* key : {"vault:1:index", "vault:2:page", "account:u:p:1", "Vault:3", "50%:x", "50a:x", "a_b",
                          "axb", "\xd0\x96:one", "\xd0\x96\xd0\x96"}) {
    put(key, "{}");
  }
  struct Case {
    std::string prefix;
    std::vector<std::string> keys;
  } cases[] = {
      {"vault:", {"vault:1:index", "vault:2:page"}},
      {"50%", {"50%:x"}},
      {"a_", {"a_b"}},
      {"\xd0\x96:", {"\xd0\x96:one"}},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    auto got = cache_keys(db_, c.prefix);
    ASSERT_TRUE(got.has_value());
    std::sort(got->begin(), got->end());
    EXPECT_EQ(*got, c.keys);
  }
}

TEST_F(CacheTest, StoreIsAllOrNothing) {
  put("kept", "old");
  auto failed = cache_store(db_, {{"new", "1"}, {"kept", std::nullopt}, {"", "2"}});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(error_text(failed.error()), "bad_path");
  EXPECT_EQ(*cache_get(db_, "new"), std::nullopt);
  EXPECT_EQ(*cache_get(db_, "kept"), std::optional<std::string>("old"));
  EXPECT_FALSE(db_.in_transaction());

  ASSERT_TRUE(cache_store(db_, {{"new", "1"}, {"kept", std::nullopt}}).has_value());
  EXPECT_EQ(*cache_get(db_, "new"), std::optional<std::string>("1"));
  EXPECT_EQ(*cache_get(db_, "kept"), std::nullopt);
}

// A store whose commit leaves the log's sync to its caller: a connection's first store is synced
// at once (a new log's name reaches the disk with it), each later one when the caller runs it;
// the connection is back to full syncs after every store, kept or refused.
TEST_F(CacheTest, StoreLeavingTheSyncToItsCaller) {
  auto syncs = std::make_shared<int>(0);
  fault::arm("journal.log_sync", [syncs] { ++*syncs; });
  struct Case {
    std::vector<CacheChange> changes;
    std::string error;  // empty: stored
    int syncs;          // by the caller's run, after it
  };
  const Case cases[] = {
      {{{"a", "1"}}, "", 0},
      {{{"b", "2"}, {"a", std::nullopt}}, "", 1},
      {{{"c", "3"}, {"", "4"}}, "bad_path", 1},
      {{{"d", "5"}}, "", 2},
  };
  for (const auto& c : cases) {
    auto stored = cache_store_unsynced(db_, c.changes);
    if (c.error.empty()) {
      EXPECT_TRUE(stored.has_value() && stored->run().has_value()) << c.changes[0].key;
    } else {
      EXPECT_EQ(stored ? "" : error_text(stored.error()), c.error);
    }
    EXPECT_EQ(*syncs, c.syncs) << c.changes[0].key;
    EXPECT_EQ(scalar(db_, "PRAGMA synchronous"), 2) << c.changes[0].key;
    EXPECT_FALSE(db_.in_transaction());
  }
  fault::disarm_all();
  db_.close();
  Database again = open_db();
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"a", std::nullopt}, {"b", "2"}, {"c", std::nullopt}, {"d", "5"}}) {
    EXPECT_EQ(*cache_get(again, key), value) << key;
  }
}

// A commit leaves the copy of its log into the database file to `copy_log`, which the program
// runs once the commit's answer is given: a large body's store answers without that copy and
// the file's sync. Until the copy the log holds the commits, which a reopening reads.
TEST_F(CacheTest, LogCopiedAfterTheStoreNotByIt) {
  const auto size = [](const std::string& path) {
    std::error_code ec;
    const auto bytes = fs::file_size(path, ec);
    return ec ? std::uintmax_t{0} : bytes;
  };
  constexpr std::size_t kBody = 5'000'000;  // some 1,220 pages of the log
  struct Case {
    const char* key;
    std::size_t bytes;
    bool due;  // the log reached the copy's length
  };
  const Case cases[] = {{"small", 1'000, false}, {"large", kBody, true}, {"second large", kBody, true}, {"small after", 1'000, false}};
  for (const auto& c : cases) {
    const auto file = size(db_path_);
    auto stored = cache_store_unsynced(db_, {{c.key, std::string(c.bytes, 'b')}});
    ASSERT_TRUE(stored.has_value() && stored->run().has_value()) << c.key;
    EXPECT_EQ(size(db_path_), file) << c.key << ": copied by the store";
    EXPECT_EQ(db_.log_copy_due(), c.due) << c.key;
    if (!c.due) continue;
    ASSERT_TRUE(db_.copy_log().has_value()) << c.key;
    EXPECT_FALSE(db_.log_copy_due()) << c.key;
    EXPECT_GE(size(db_path_), file + c.bytes) << c.key << ": not copied";
    // Copied whole, the log starts again from its beginning: it holds one body, not two.
    EXPECT_LT(size(db_path_ + "-wal"), kBody + kBody / 2) << c.key;
  }
  // Left in the log (the last small one) or copied, every value is read after a reopening.
  db_.close();
  Database again = open_db();
  for (const auto& c : cases) EXPECT_EQ(cache_get(again, c.key)->value_or("").size(), c.bytes) << c.key;
}

}  // namespace
}  // namespace journal::testing
