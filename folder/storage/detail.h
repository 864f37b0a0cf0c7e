#pragma once
// Internals shared by the units of the file layer; not part of its interface.
#include <dirent.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "folder/storage/error.h"
#include "folder/storage/memo.h"
#include "folder/storage/read.h"
#include "folder/storage/root.h"
#include "folder/storage/utf8.h"

namespace storage::detail {

// valid_utf8 byte by byte (the reference the vector form is tested against).
bool valid_utf8_scalar(std::string_view text);
// Well-formed UTF-8 without a NUL byte.
bool valid_text(std::string_view text);
// Ill-formed UTF-8 sequences replaced by U+FFFD.
std::string replace_ill_formed(std::string_view text);
// NFC, then full case folding: how a case-ignoring file system would compare two names.
bool same_name_ignoring_case(std::string_view a, std::string_view b);

// "a/b/c.md" -> ("a/b", "c.md"); "c.md" -> ("", "c.md").
std::pair<std::string_view, std::string_view> split_path(std::string_view path);

// Metadata of the entry `name` in `dir`, never following a link. `volume` is left 0.
Result<FileMeta> stat_at(int dir, std::string_view name);
// Metadata of an open descriptor, with its volume and read-only attributes. With a root whose
// volume is known, the descriptor is taken to be on the root's file system (callers check the
// device) and no further system call is spent on the volume.
Result<FileMeta> stat_fd(int fd, const FolderRoot* root = nullptr);
// read_bounded and read_hashed, with the device and volume of `root` (may be null). A file whose
// identity is `known` (when given) is read and checked as any other but not hashed: `hash` stays
// empty. A hash made is kept in `memo` (when given) where the root's file system allows.
Result<Bounded> read_bounded_in(const FolderRoot* root, int dir, std::string_view name, std::size_t limit);
ReadOutcome read_hashed_in(const FolderRoot* root, int dir, std::string_view name, std::size_t limit,
                           const std::string* known = nullptr, HashMemo* memo = nullptr);
// open_file, with the device and volume of `root` (may be null) for the checks.
Result<OpenFile> open_file_in(const FolderRoot* root, int dir, std::string_view name);
// The file system id of the file system holding `fd` (the device number when that is 0).
Result<std::uint64_t> volume_of(int fd, std::uint64_t device);
// Opens one entry of `dir`: never a link, never across a mount, never outside `dir`.
// Returns the descriptor or -errno.
int open_at(int dir, std::string_view name, int flags, unsigned mode = 0);
// True once the kernel turned out to lack openat2 (the plain O_NOFOLLOW open is then the fence).
bool no_openat2_active();
// Renames within one folder, failing with EEXIST when `to` exists. Returns 0 or errno.
int rename_new(int dir, std::string_view from, std::string_view to);
// Removes the file `name` of `dir`; 0 or errno.
int remove_at(int dir, std::string_view name);
// fsync of a folder, so a rename or creation in it is durable.
Status sync_dir(int dir);
// The path the system reports for an open descriptor.
Result<std::string> fd_path(int fd);

// Reads a folder's entries through a description of its own (so that concurrent listings of
// the same folder do not share an offset).
class DirReader {
 public:
  struct Entry {
    std::string_view name;
    unsigned char type;  // DT_* of the listing
  };
  static Result<DirReader> open(int dir);
  DirReader(DirReader&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
  DirReader& operator=(DirReader&&) = delete;
  ~DirReader();
  // The next entry other than "." and ".."; nullopt at the end; Io on a failure.
  Result<std::optional<Entry>> next();
  int fd() const;

 private:
  explicit DirReader(DIR* dir) : dir_(dir) {}
  DIR* dir_;
};

// A C string copy of one name; false when it cannot be a single entry name.
struct NameBuf {
  char text[256];
  bool set(std::string_view name);
};

}  // namespace storage::detail
