#pragma once
// The hashes of files read whole, kept with each file's metadata as it stood when it was read: a
// file whose identity, size and times are all still the same holds the same bytes, so a check
// of thousands of files needs one metadata call per file instead of a read and a hash. Kept
// only for a file that had stood unchanged for a while when it was read: a change in the same
// tick of the file system's clock could leave every time as it was. Every write, truncation,
// rename over the file and change of its times or mode moves its change time, which no call
// sets back; only a store through a shared memory mapping into a page already dirty goes
// unstamped, as for every tool that compares file times.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "folder/storage/root.h"

namespace storage {

// Wall-clock time in ns since 1970, the clock files are stamped with.
std::int64_t wall_clock_ns();

class HashMemo {
 public:
  using Clock = std::function<std::int64_t()>;
  // How long a file must have stood unchanged before its read for its hash to be kept: longer
  // than the coarsest stamp of the file systems the memo is used on (one second).
  static constexpr std::int64_t kSettledNs = 2'000'000'000;
  static constexpr std::size_t kCapacity = 262'144;

  explicit HashMemo(Clock now = wall_clock_ns, std::size_t capacity = kCapacity);
  HashMemo(const HashMemo&) = delete;
  HashMemo& operator=(const HashMemo&) = delete;

  std::int64_t now() const { return now_(); }
  // Keeps `hash` for the file whose metadata, taken once it was opened, is `meta`, its read
  // having begun at `read_at` (from `now`).
  void remember(const FileMeta& meta, std::string_view hash, std::int64_t read_at);
  // The hash kept for the file whose metadata is `meta` now, when every part of it is as it was.
  std::optional<std::string> find(const FileMeta& meta) const;

 private:
  struct Key {
    std::uint64_t device;
    std::uint64_t index;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return std::hash<std::uint64_t>{}(k.index * 0x9E3779B97F4A7C15ull ^ k.device); }
  };
  struct Kept {
    std::uint64_t size;
    std::uint32_t mode;
    std::int64_t created_ns, modified_ns, changed_ns;
    std::int64_t read_at;
    std::array<char, 64> hash;
  };
  static constexpr std::size_t kShards = 16;
  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<Key, Kept, KeyHash> kept;
  };
  Shard& shard(const Key& key) const { return shards_[key.index % kShards]; }

  Clock now_;
  std::size_t per_shard_;
  mutable std::array<Shard, kShards> shards_;
};

// The memo that reads of project files feed and that checks of many files consult.
HashMemo& shared_hash_memo();

}  // namespace storage
