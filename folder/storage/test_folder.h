#pragma once
// A temporary project folder for the tests of the file layer: real files, removed afterwards.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "folder/fault.h"
#include "folder/storage/root.h"

namespace storage::testing {

namespace fs = std::filesystem;

class TestFolder {
 public:
  TestFolder() {
    char tmpl[] = "/tmp/quillfen-storage-XXXXXX";
    base_ = ::mkdtemp(tmpl);
    fs::create_directory(base_ / "project");
    fs::create_directory(base_ / "outside");
  }
  ~TestFolder() {
    fault::disarm_all();
    for (const auto& m : mounts_) ::system(("umount -l '" + m + "' 2>/dev/null").c_str());
    // Attributes set by a test would block the removal.
    ::system(("chattr -R -i -a '" + base_.string() + "' 2>/dev/null").c_str());
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  fs::path root() const { return base_ / "project"; }
  fs::path outside() const { return base_ / "outside"; }
  fs::path at(const std::string& rel) const { return root() / rel; }

  void write(const std::string& rel, const std::string& bytes) const { put(at(rel), bytes); }
  static void put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string read(const std::string& rel) const { return get(at(rel)); }
  static std::string get(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool exists(const std::string& rel) const { return fs::exists(fs::symlink_status(at(rel))); }
  void mkdir(const std::string& rel) const { fs::create_directories(at(rel)); }
  // A file of `size` bytes, all `fill`.
  void sized(const std::string& rel, std::size_t size, char fill = 'a') const { write(rel, std::string(size, fill)); }

  // Names in a folder of the project (for "nothing left behind" checks).
  std::vector<std::string> names(const std::string& rel = "") const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(rel.empty() ? root() : at(rel))) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Names beginning with ".quillfen-" anywhere in the project.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root(), fs::directory_options::none)) {
      std::string name = e.path().filename();
      if (name.starts_with(".quillfen-")) out.push_back(fs::relative(e.path(), root()));
    }
    return out;
  }

  // Mounts (a tmpfs when `source` is empty, else a bind mount); false when mounting is not
  // possible here.
  bool mount(const fs::path& target, const fs::path& source = {}) {
    std::string cmd = source.empty() ? "mount -t tmpfs tmpfs '" + target.string() + "'"
                                     : "mount --bind '" + source.string() + "' '" + target.string() + "'";
    if (::system((cmd + " 2>/dev/null").c_str()) != 0) return false;
    mounts_.insert(mounts_.begin(), target.string());
    return true;
  }
  // Sets a file attribute with chattr; false when the file system does not allow it.
  static bool chattr(const fs::path& file, const std::string& flag) {
    return ::system(("chattr " + flag + " '" + file.string() + "' 2>/dev/null").c_str()) == 0;
  }

  FolderRoot open() const {
    auto root = open_root(this->root().string());
    EXPECT_TRUE(root.has_value()) << root.error();
    return std::move(root.value());
  }

 private:
  fs::path base_;
  std::vector<std::string> mounts_;
};

}  // namespace storage::testing
