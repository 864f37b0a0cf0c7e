#pragma once
// Atomic replacement, creation and deletion of project files. A change happens only when the
// file on disk is the one the caller last saw; new content is written and flushed under a
// temporary name and swapped in; content that another program wrote in between is never lost
// (the swap is undone, or the displaced file is kept under a recovery name).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "folder/storage/error.h"
#include "folder/storage/root.h"

namespace storage {

// Who makes a changed name durable: the call itself, or a caller that flushes each folder it
// changed once, after all its writes (a journaled commit, whose intent outlives a crash).
enum class FolderFlush : std::uint8_t { Now, ByCaller };

struct WriteRequest {
  std::string path;                        // passed the path policy
  std::optional<std::string> expected;     // sha256_hex last seen; nullopt: must not exist
  std::optional<std::string> expected_id;  // file_id_text last seen; nullopt: unchecked
  std::optional<std::string> content;      // new bytes; nullopt: delete the file
  bool create_only = false;                // nothing of any kind may exist at the path
  FolderFlush flush = FolderFlush::Now;    // the folder flush after a successful swap
};

// The project-marker check, run before anything is touched and again just before the swap.
using MarkerCheck = std::function<Status()>;

struct WriteResult {
  std::string file_id;
  std::int64_t modified = 0;  // ms since 1970
};

// The new file's identity and time for a write of a text path; nullopt for deletions and
// other paths. An empty `marker` means no marker check.
Result<std::optional<WriteResult>> write_atomic(const FolderRoot& root, const WriteRequest& request,
                                                const MarkerCheck& marker = {});
// Creates a new media file (create-only): Unsupported unless a media path, TooLarge over 64 MiB,
// BadPath for a refused path, Conflict when the file exists.
Status create_media_file(const FolderRoot& root, std::string_view path, std::string_view data);
// What write_files did: the answer for each write done, in order (as write_atomic answers it),
// and the failure that stopped the rest.
struct WriteOutcome {
  std::vector<std::optional<WriteResult>> written;
  Status status;
};

// Writes as one write_atomic call after another would, but in phases over groups of writes:
// every check and temporary file first, then all the flushes on up to `workers` threads, then
// each write's last checks and swap, in order. One flush no longer holds up the next write.
// A failure stops at its write: the writes before it are done, as the calls one after another
// would leave them, and no temporary file of the writes after it stays. `after_each` runs
// after each write done.
WriteOutcome write_files(const FolderRoot& root, std::span<const WriteRequest> requests, const MarkerCheck& marker,
                         std::size_t workers, const std::function<void()>& after_each = {});
// In the directory `folder`, puts `replacement` in place of `target`; the old target ends under
// a fresh backup name, which is returned.
Result<std::string> replace_file(int folder, std::string_view target, std::string_view replacement);
// Removes from `folder` what write_atomic calls cut short by a stop can leave there: temporary
// files (".quillfen-" UUID ".tmp": new content not yet swapped in, or a deleted file's old
// content), and swap backups (".quillfen-" UUID ".bak") whose content hash is in `replaced`.
// Recovery names (".quillfen-recovered-" UUID ".bak") and every other name stay. Returns how
// many files went; a folder that is gone has none. Run only while no write is under way.
Result<std::size_t> remove_leftovers(const FolderRoot& root, std::string_view folder,
                                     const std::unordered_set<std::string>& replaced);
// True when the file at `path` holds exactly `bytes`; false when it is missing; Conflict when
// it differs; BadPath when the entry is not the one opened.
Result<bool> same_content(const FolderRoot& root, std::string_view path, std::string_view bytes);

}  // namespace storage
