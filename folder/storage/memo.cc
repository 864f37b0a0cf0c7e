/*
 * Stores and looks up file hashes in shards chosen by file index, each behind its own mutex, so
 * work on different shards does not wait. remember files a hash under device and index, and find
 * returns it only while the metadata still matches. shared_hash_memo gives the process one common
 * instance.
 */
#include "folder/storage/memo.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace storage {

std::int64_t wall_clock_ns() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The default 262'144 gives each of the 16 shards 16'384 entries; a capacity below 16 still gives
// one.
HashMemo::HashMemo(Clock now, std::size_t capacity)
    : now_(std::move(now)), per_shard_(std::max<std::size_t>(1, capacity / kShards)) {}

void HashMemo::remember(const FileMeta& meta, std::string_view hash, std::int64_t read_at) {
  const Key key{meta.device, meta.index};
  Shard& s = shard(key);
  std::lock_guard lock(s.mutex);
  // A file changed shortly before its read could change again within the same stamp.
  const bool settled = std::max(meta.changed_ns, meta.modified_ns) <= read_at - kSettledNs;
  if (!settled || hash.size() != 64) {
    s.kept.erase(key);
    return;
  }
  // A full shard is emptied whole, the others untouched. Replacing a known key needs no room.
  if (s.kept.size() >= per_shard_ && !s.kept.contains(key)) s.kept.clear();
  Kept& k = s.kept[key];
  k = {meta.size, meta.mode, meta.created_ns, meta.modified_ns, meta.changed_ns, read_at, {}};
  std::memcpy(k.hash.data(), hash.data(), 64);
}

std::optional<std::string> HashMemo::find(const FileMeta& meta) const {
  const Key key{meta.device, meta.index};
  Shard& s = shard(key);
  std::lock_guard lock(s.mutex);
  auto it = s.kept.find(key);
  if (it == s.kept.end()) return std::nullopt;
  const Kept& k = it->second;
  // A clock set back since the read could stamp a later change with an earlier time.
  if (k.size != meta.size || k.mode != meta.mode || k.created_ns != meta.created_ns || k.modified_ns != meta.modified_ns ||
      k.changed_ns != meta.changed_ns || now_() < k.read_at) {
    return std::nullopt;
  }
  return std::string(k.hash.data(), k.hash.size());
}

HashMemo& shared_hash_memo() {
  static HashMemo memo;
  return memo;
}

}  // namespace storage
