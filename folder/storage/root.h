#pragma once
// The open project root and the confined walk beneath it. Every access starts from the root's
// handle and goes down one name at a time; no link, mount point or other device is followed,
// opened or listed, and a file with more than one hard link is never opened.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "folder/storage/error.h"

namespace storage {

// An owned file descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

enum class FileType : std::uint8_t { File, Folder, Link, Other };

// What the layer knows of one file system object.
struct FileMeta {
  std::uint64_t volume = 0;  // file system id (f_fsid; the device number when that is 0)
  std::uint64_t index = 0;   // inode number
  std::uint64_t device = 0;  // device number, to refuse objects of another device
  std::uint32_t links = 0;
  std::uint32_t mode = 0;
  std::uint64_t size = 0;
  std::int64_t created_ns = 0;   // birth time, ns since 1970; 0 when unknown or before 1970
  std::int64_t modified_ns = 0;  // last write, ns since 1970
  std::int64_t changed_ns = 0;   // last change of the file or its attributes, ns since 1970; no call sets it back
  bool read_only = false;   // no write bit, or the immutable or append-only attribute
  bool mount_root = false;  // the object is the root of a mount
  FileType type = FileType::Other;
};

// "<volume>:<index>:<created ns>", all decimal.
std::string file_id_text(const FileMeta& meta);
// Last-write time in whole milliseconds since 1970 (0 before 1970).
std::int64_t modified_ms(const FileMeta& meta);

struct FolderRoot {
  std::string path;      // canonical path of the opened folder
  std::string id;        // grant identifier: sha256_hex(path)
  std::string identity;  // file_id_text of the folder when it was opened
  Fd handle;             // the folder, open for reading as a directory
  // The root's device and file system id. Everything beneath the root that the layer opens
  // is on this device (mounts and other devices are refused), and an open handle keeps the
  // file system mounted, so these hold for every file reached through the root.
  std::uint64_t device = 0;
  std::uint64_t volume = 0;
  // Whether the root's file system stamps every change of a file with the time, to the second
  // or finer (ext2/3/4, XFS, Btrfs, tmpfs, F2FS): only there may a file's metadata stand for
  // its bytes. Network and removable file systems may keep times from elsewhere or coarser.
  bool stamps_changes = false;
};

// Opens the folder the user chose. BadPath for the file system root; Io for any failure,
// including a path whose last component is a link (ENOTDIR).
Result<FolderRoot> open_root(std::string_view path);
// Re-opens root.path by path; FolderReplaced when another folder now stands there.
Status verify_root(const FolderRoot& root);
struct BeneathOptions {
  bool create = false;  // make each missing folder
  // Demand that each directory entry really carries the requested name (compared by NFC),
  // failing with BadPath for a name that differs in case only.
  bool exact = false;
  // Flush each folder made into its parent at once; a caller that flushes every folder above
  // its writes itself (a journaled commit) leaves it to that flush.
  bool flush_created = true;
};
// A directory handle of `folder` ('/'-separated, possibly empty) beneath the root. The path must
// already have passed the path policy.
Result<Fd> open_beneath(const FolderRoot& root, std::string_view folder, BeneathOptions options = {});

struct OpenFile {
  Fd fd;
  FileMeta meta;
};
// Opens the entry `name` of the directory `dir` as a regular file for reading: BadPath for a
// link, mount point, non-regular file or a file with more than one hard link; Io otherwise.
Result<OpenFile> open_file(int dir, std::string_view name);

// SHA-256 as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);
std::string sha256_hex(std::span<const unsigned char> bytes);

}  // namespace storage
