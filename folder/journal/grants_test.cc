/*
 * Exercises folder grants against a real database: binding a folder, binding it again, forgetting
 * it, reopening it by identifier and listing the latest ones. The tests call the grant functions
 * and then read the `roots` and `grants` tables with plain SQL, so stored rows are checked as well
 * as results. Forgetting removes the `grants` row but leaves the `roots` row with its identity,
 * and several expectations rest on that difference.
 */
#include <thread>

#include "folder/journal/test_support.h"

namespace journal::testing {
namespace {

class GrantsTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    db_ = open_db();
  }
  storage::FolderRoot open_at(const fs::path& p) {
    fs::create_directories(p);
    auto root = storage::open_root(p.string());
    EXPECT_TRUE(root.has_value());
    // A function that returns a value cannot use ASSERT, so a failed open yields an empty root
    // instead of dereferencing a missing one.
    return root ? std::move(*root) : storage::FolderRoot();
  }
  // The tests compare `used` strictly and sort by it, so two uses must not fall on the same
  // timestamp.
  static void tick() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }
  Database db_;
};

TEST_F(GrantsTest, BindingTwiceKeepsOneRowWithTheLaterUse) {
  auto root = open_project();
  ASSERT_TRUE(bind_root(db_, root).has_value());
  auto first = scalar(db_, "SELECT used FROM grants");
  tick();
  ASSERT_TRUE(bind_root(db_, root).has_value());
  EXPECT_EQ(scalar(db_, "SELECT count(*) FROM roots"), 1);
  EXPECT_EQ(scalar(db_, "SELECT count(*) FROM grants"), 1);
  EXPECT_GT(scalar(db_, "SELECT used FROM grants"), first);
  EXPECT_EQ(scalar_text(db_, "SELECT root FROM grants"), root.path);
  EXPECT_EQ(scalar_text(db_, "SELECT identity FROM roots"), root.identity);
}

TEST_F(GrantsTest, AnotherDirectoryAtAForgottenPathIsRefused) {
  auto root = open_project();
  ASSERT_TRUE(bind_root(db_, root).has_value());
  ASSERT_TRUE(forget_grant(db_, root.id).has_value());
  ASSERT_TRUE(forget_grant(db_, root.id).has_value());  // no row is not an error
  root = storage::FolderRoot();
  fs::remove_all(dir_);
  // The path text is the same as before, so only the directory's identity can tell that this is
  // another folder.
  auto replaced = open_at(dir_);
  auto bound = bind_root(db_, replaced);
  ASSERT_FALSE(bound.has_value());
  EXPECT_EQ(error_text(bound.error()), "folder_replaced");
  EXPECT_EQ(scalar(db_, "SELECT count(*) FROM grants"), 0);
  EXPECT_EQ(scalar(db_, "SELECT count(*) FROM roots"), 1);
}

TEST_F(GrantsTest, RecentListsTheTwentyLatest) {
  std::vector<std::string> ids;
  for (int i = 0; i < 25; ++i) {
    auto root = open_at(base_ / ("folder" + std::to_string(i)));
    ASSERT_TRUE(bind_root(db_, root).has_value());
    ids.push_back(root.id);
    tick();
  }
  auto recent = recent_grants(db_);
  ASSERT_TRUE(recent.has_value());
  ASSERT_EQ(recent->size(), 20u);
  // `ids` is oldest first, so entry 0 must be `ids[24]` and entry 19 `ids[5]`; folders 0 to 4 drop
  // out.
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ((*recent)[i].id, ids[24 - i]);
  EXPECT_EQ(recent->front().root, (base_ / "folder24").string());
}

TEST_F(GrantsTest, OpenGrant) {
  auto unknown = open_grant(db_, std::string(64, 'a'));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(error_text(unknown.error()), "bad_path");

  auto root = open_project();
  ASSERT_TRUE(bind_root(db_, root).has_value());
  auto first = scalar(db_, "SELECT used FROM grants");
  tick();
  auto opened = open_grant(db_, root.id);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->id, root.id);
  EXPECT_EQ(opened->identity, root.identity);
  // Opening a grant counts as a use, just as binding does.
  EXPECT_GT(scalar(db_, "SELECT used FROM grants"), first);

  ASSERT_TRUE(forget_grant(db_, root.id).has_value());
  auto forgotten = open_grant(db_, root.id);
  ASSERT_FALSE(forgotten.has_value());
  EXPECT_EQ(error_text(forgotten.error()), "bad_path");
}

TEST_F(GrantsTest, OpenGrantRefusesAPathThatNoLongerCanonicalizesToItself) {
  auto root = open_at(base_ / "real" / "notes");
  ASSERT_TRUE(bind_root(db_, root).has_value());
  std::string id = root.id;
  root = storage::FolderRoot();
  fs::rename(base_ / "real", base_ / "moved");
  // Through the link the old path reaches the same directory again, so its identity would still
  // match. Its canonical path now runs through `moved`, and that is what must be refused.
  fs::create_directory_symlink(base_ / "moved", base_ / "real");
  auto opened = open_grant(db_, id);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(error_text(opened.error()), "bad_path");
}

TEST_F(GrantsTest, PathThatIsNotUtf8IsRefused) {
  auto root = open_project();
  // The byte 0xff cannot occur in UTF-8.
  root.path += "\xff";
  auto bound = bind_root(db_, root);
  ASSERT_FALSE(bound.has_value());
  EXPECT_EQ(error_text(bound.error()), "bad_path");
  EXPECT_EQ(scalar(db_, "SELECT count(*) FROM roots"), 0);
}

}  // namespace
}  // namespace journal::testing
