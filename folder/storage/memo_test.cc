#include "folder/storage/memo.h"

#include <gtest/gtest.h>

namespace storage {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
const std::string kHash(64, 'a');

FileMeta file_meta() {
  FileMeta m;
  m.device = 2049;
  m.index = 77;
  m.mode = 0100644;
  m.size = 120;
  m.created_ns = 100 * kSecond;
  m.modified_ns = 200 * kSecond;
  m.changed_ns = 200 * kSecond;
  return m;
}

// A hash kept at 1000 s is found only for the same file, unchanged in every part of its
// metadata, and only when the file had stood unchanged long enough before its read.
TEST(HashMemoTest, FindsOnlyTheSameSettledFile) {
  struct Case {
    const char* name;
    std::int64_t changed_before_read;  // the last change, this long before the read (both times)
    void (*edit)(FileMeta&);           // the file's metadata when looked up
    std::int64_t looked_up_at;         // the clock then
    bool found;
  };
  const Case cases[] = {
      {"unchanged", 10 * kSecond, [](FileMeta&) {}, 1001 * kSecond, true},
      {"changed just under the settling time before the read", HashMemo::kSettledNs - 1, [](FileMeta&) {}, 1001 * kSecond, false},
      {"changed exactly the settling time before the read", HashMemo::kSettledNs, [](FileMeta&) {}, 1001 * kSecond, true},
      {"another size", 10 * kSecond, [](FileMeta& m) { m.size += 1; }, 1001 * kSecond, false},
      {"another write time", 10 * kSecond, [](FileMeta& m) { m.modified_ns += 1; }, 1001 * kSecond, false},
      {"another change time", 10 * kSecond, [](FileMeta& m) { m.changed_ns += 1; }, 1001 * kSecond, false},
      {"another birth time", 10 * kSecond, [](FileMeta& m) { m.created_ns += 1; }, 1001 * kSecond, false},
      {"another mode", 10 * kSecond, [](FileMeta& m) { m.mode = 0100600; }, 1001 * kSecond, false},
      {"another inode", 10 * kSecond, [](FileMeta& m) { m.index += 1; }, 1001 * kSecond, false},
      {"another device", 10 * kSecond, [](FileMeta& m) { m.device += 1; }, 1001 * kSecond, false},
      {"the clock set back before the read", 10 * kSecond, [](FileMeta&) {}, 999 * kSecond, false},
  };
  for (const Case& c : cases) {
    std::int64_t clock = 0;
    HashMemo memo([&clock] { return clock; });
    FileMeta meta = file_meta();
    meta.modified_ns = meta.changed_ns = 1000 * kSecond - c.changed_before_read;
    memo.remember(meta, kHash, 1000 * kSecond);
    c.edit(meta);
    clock = c.looked_up_at;
    EXPECT_EQ(memo.find(meta), c.found ? std::optional(kHash) : std::nullopt) << c.name;
  }
}

// A write time set back by a program does not make a recent change look settled.
TEST(HashMemoTest, RecentChangeTimeWithOldWriteTimeIsNotKept) {
  HashMemo memo([] { return 1001 * kSecond; });
  FileMeta meta = file_meta();
  meta.modified_ns = 10 * kSecond;
  meta.changed_ns = 1000 * kSecond - 1;
  memo.remember(meta, kHash, 1000 * kSecond);
  EXPECT_EQ(memo.find(meta), std::nullopt);
}

// A file read again too soon after a change drops what was kept of it, and a full memo starts
// over rather than grow.
TEST(HashMemoTest, NewerReadReplacesAndFullMemoStartsOver) {
  HashMemo memo([] { return 1001 * kSecond; }, 16);
  FileMeta meta = file_meta();
  memo.remember(meta, kHash, 1000 * kSecond);
  FileMeta fresh = meta;
  fresh.changed_ns = fresh.modified_ns = 1000 * kSecond - 1;
  memo.remember(fresh, std::string(64, 'b'), 1000 * kSecond);
  EXPECT_EQ(memo.find(meta), std::nullopt);
  EXPECT_EQ(memo.find(fresh), std::nullopt);

  memo.remember(meta, kHash, 1000 * kSecond);
  FileMeta other = meta;
  other.index += 16;  // the same shard
  memo.remember(other, std::string(64, 'c'), 1000 * kSecond);
  EXPECT_EQ(memo.find(other), std::optional(std::string(64, 'c')));
  EXPECT_EQ(memo.find(meta), std::nullopt);
}

}  // namespace
}  // namespace storage
