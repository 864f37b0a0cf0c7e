#pragma once
// Bounded reads of project files beneath the open root. A missing file is not an error: the
// read answers absent (nullopt).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folder/storage/error.h"
#include "folder/storage/memo.h"
#include "folder/storage/root.h"

namespace storage {

inline constexpr std::size_t kTextLimit = 16u << 20;    // text pages and metadata
inline constexpr std::size_t kCanvasLimit = 4u << 20;   // canvas files
inline constexpr std::size_t kMediaLimit = 64u << 20;   // media files
inline constexpr std::size_t kReadManyPaths = 128;      // paths per read_many
inline constexpr std::size_t kReadManyBudget = 4u << 20;  // text bytes per read_many answer

struct FileRead {
  std::string text;     // valid UTF-8, no NUL
  std::string hash;     // sha256_hex of the bytes
  std::string file_id;  // file_id_text of the opened file
  std::int64_t modified = 0;  // last write, ms since 1970
};

// A FileRead, absent (nullopt) or an error.
using ReadOutcome = Result<std::optional<FileRead>>;

struct Bounded {
  std::string bytes;
  FileMeta meta;
};

// Reads the entry `name` of the directory `dir`, at most `limit` bytes (TooLarge beyond).
Result<Bounded> read_bounded(int dir, std::string_view name, std::size_t limit);
// read_bounded plus hash and identity; not-found is absent; Unsupported unless UTF-8 without NUL.
ReadOutcome read_hashed(int dir, std::string_view name, std::size_t limit);
// A text page or a .quillfen metadata file (16 MiB).
ReadOutcome read_text(const FolderRoot& root, std::string_view path);
// The metadata of the entry at a text or metadata path, reached by the walk a read takes, without
// opening it; absent (nullopt) when it is missing. `volume` is left 0.
Result<std::optional<FileMeta>> stat_text(const FolderRoot& root, std::string_view path);
// A file whose extension is `canvas`, read as text (4 MiB).
ReadOutcome read_canvas(const FolderRoot& root, std::string_view path);
// A media file's bytes (64 MiB); a missing file is an Io error of the not-found kind.
Result<std::string> read_media(const FolderRoot& root, std::string_view path);
// Up to 128 text or metadata paths; one outcome per path, in order, for all paths or for a
// prefix of them when the texts would exceed 4 MiB. Reads on up to 4 worker threads for 16 or
// more paths on a machine with more than one processor.
Result<std::vector<ReadOutcome>> read_many(const FolderRoot& root, const std::vector<std::string>& paths);
// Text or metadata paths each read whole (16 MiB) and hashed as read_many reads them, the texts
// dropped at once (each FileRead's `text` is empty): one outcome per path, in order, for any
// number of paths. Reads on up to 8 worker threads for 64 or more paths. `known`, when not
// empty, holds one optional identity per path: a file found with that identity is read and
// checked all the same, but its `hash` is left empty (a caller comparing identities needs none).
// With a `memo`, a file it holds unchanged (by its metadata) is answered from it without being
// opened, and the hashes made are kept in it.
Result<std::vector<ReadOutcome>> fingerprint_many(const FolderRoot& root, const std::vector<std::string>& paths,
                                                  std::span<const std::optional<std::string>> known = {},
                                                  HashMemo* memo = nullptr);

}  // namespace storage
