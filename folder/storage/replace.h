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
// One file for create_files: `content` goes where nothing stands at `path`; `create_only` as in
// WriteRequest.
struct NewFile {
  std::string path;
  std::string content;
  bool create_only = false;
};

// What create_files did: the answer for each file put in place, in order (as write_atomic
// answers a new file), and the failure that stopped the rest.
struct CreateOutcome {
  std::vector<std::optional<WriteResult>> written;
  Status status;
};

// Creates new files as one write_atomic call after another would (the folder flush left to the
// caller), but in phases over groups of files: every temporary file is written, then all are
// flushed on up to `workers` threads, then each is checked and renamed in order. One flush no
// longer holds up the next file. A failure stops at its file: the files before it are in place,
// no temporary file of the call stays behind. `after_each` runs after each rename.
CreateOutcome create_files(const FolderRoot& root, std::span<const NewFile> files, const MarkerCheck& marker,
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
