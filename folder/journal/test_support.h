#pragma once
// Shared fixtures of the journal tests: a temporary folder holding a project folder and the
// device database, and small helpers to look at both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "folder/journal/journal.h"
#include "folder/storage/storage.h"

namespace journal::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every regular file beneath `dir` with its content, by relative path.
inline std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).generic_string()] = read_file(e.path());
  }
  return out;
}

inline std::string error_text(const FolderError& e) { return storage::folder_error_text(e); }

// The first column of the first row of `sql` as an integer (for counts).
inline std::int64_t scalar(Database& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt.has_value()) << sql;
  if (!stmt) return -1;
  auto row = stmt->step();
  EXPECT_TRUE(row.has_value() && *row) << sql;
  return stmt->integer(0);
}

inline std::string scalar_text(Database& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt.has_value()) << sql;
  if (!stmt) return {};
  auto row = stmt->step();
  EXPECT_TRUE(row.has_value() && *row) << sql;
  return std::string(stmt->text(0));
}

inline void exec(Database& db, const char* sql) {
  auto done = db.exec_batch(sql);
  ASSERT_TRUE(done.has_value()) << done.error().message;
}

// A temporary folder with `project/` (the project folder) and `workspace.sqlite3`.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "journal-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
    dir_ = base_ / "project";
    fs::create_directories(dir_);
    db_path_ = (base_ / "workspace.sqlite3").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  Database open_db() {
    auto db = open_workspace_db(db_path_);
    EXPECT_TRUE(db.has_value()) << (db ? "" : error_text(db.error()));
    return db ? std::move(*db) : Database();
  }
  storage::FolderRoot open_project() {
    auto root = storage::open_root(dir_.string());
    EXPECT_TRUE(root.has_value()) << (root ? "" : error_text(root.error()));
    return root ? std::move(*root) : storage::FolderRoot();
  }

  fs::path base_;
  fs::path dir_;
  std::string db_path_;
};

}  // namespace journal::testing
