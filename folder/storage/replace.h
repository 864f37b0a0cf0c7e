#pragma once
// Atomic replacement, creation and deletion of project files. A change happens only when the
// file on disk is the one the caller last saw; new content is written and flushed under a
// temporary name and swapped in; content that another program wrote in between is never lost
// (the swap is undone, or the displaced file is kept under a recovery name).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "folder/storage/error.h"
#include "folder/storage/root.h"

namespace storage {

struct WriteRequest {
  std::string path;                        // passed the path policy
  std::optional<std::string> expected;     // sha256_hex last seen; nullopt: must not exist
  std::optional<std::string> expected_id;  // file_id_text last seen; nullopt: unchecked
  std::optional<std::string> content;      // new bytes; nullopt: delete the file
  bool create_only = false;                // nothing of any kind may exist at the path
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
// In the directory `folder`, puts `replacement` in place of `target`; the old target ends under
// a fresh backup name, which is returned.
Result<std::string> replace_file(int folder, std::string_view target, std::string_view replacement);
// True when the file at `path` holds exactly `bytes`; false when it is missing; Conflict when
// it differs; BadPath when the entry is not the one opened.
Result<bool> same_content(const FolderRoot& root, std::string_view path, std::string_view bytes);

}  // namespace storage
