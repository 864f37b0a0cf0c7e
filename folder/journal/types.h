#pragma once
// The records the journal takes from and hands back to the `local` command.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace journal {

// A text sent as the change of the file a write expects: the file's first `head` and last `tail`
// UTF-16 code units are kept around the write's `text`, and `hash` names the whole result. A long
// page's save then carries what changed rather than the page.
struct Patch {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::string hash;
  bool operator==(const Patch&) const = default;
};

// One file change of a commit. `expected` absent: the file must not exist. `expected_id` absent:
// no file-identity check. `text` absent: delete the file (for a media path: base64 of the bytes).
// `patch` only as sent: the commit makes the whole text before anything is recorded.
struct Write {
  std::string path;
  std::optional<std::string> expected;
  std::optional<std::string> expected_id;
  std::optional<std::string> text;
  std::optional<Patch> patch = {};
  bool operator==(const Write&) const = default;
};

// One device-cache change; an absent value deletes the key.
struct CacheChange {
  std::string key;
  std::optional<std::string> value;
  bool operator==(const CacheChange&) const = default;
};

struct Commit {
  std::vector<Write> writes;
  std::vector<CacheChange> cache = {};
};

// One element per write, in the order of the commit's writes.
struct CommitResult {
  std::vector<std::optional<std::string>> hashes;
  std::vector<std::optional<std::string>> ids;
  std::vector<std::optional<std::int64_t>> modified;
};

// The project an intent belongs to; `initial` while the intent itself creates the marker.
struct DraftIdentity {
  std::string project;
  bool initial = false;
  bool operator==(const DraftIdentity&) const = default;
};

// An intent that could not be replayed, handed back to the user to settle.
struct RecoveryDraft {
  std::vector<Write> writes;
  std::string reason;
  std::optional<DraftIdentity> identity;
};

struct HistoryEntry {
  std::int64_t id = 0;
  std::string path;
  std::int64_t at = 0;
  std::string text;
};

struct RecentGrant {
  std::string id;
  std::string root;
};

// What applying reported for one write: the file identifier and its modification time.
struct WrittenFile {
  std::string id;
  std::int64_t modified = 0;
};

}  // namespace journal
