/*
 * Opens a folder by path into a FolderRoot and reaches what lies beneath it by walking down from
 * the held handle, one name at a time. open_root records identity, device and volume; verify_root
 * compares that identity later; open_beneath yields a folder handle, which open_file can take as
 * its starting point. Walk and file open both stat a name first, then open it. The detail helpers
 * report failure as a Result, as a positive errno (rename_new, remove_at) or as a negative one
 * (open_at). One process-wide flag remembers that openat2 is missing and switches to openat.
 */
#include "folder/storage/root.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <openssl/evp.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "folder/fault.h"
#include "folder/storage/detail.h"
#include "folder/storage/policy.h"

namespace storage {

// Without the self-check, reset would close the descriptor that release is about to hand over.
// Afterwards other holds -1, so one owner closes it.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() { reset(); }

void Fd::reset() {
  // 0 is a valid descriptor, hence the test against 0; -1 means empty, so a second reset does
  // nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The volume must be filled in first: stat_fd does that, while stat_at leaves it 0. Volume 5,
// index 12 and no known birth time give "5:12:0".
std::string file_id_text(const FileMeta& meta) {
  return std::to_string(meta.volume) + ":" + std::to_string(meta.index) + ":" +
         std::to_string(meta.created_ns < 0 ? 0 : meta.created_ns);
}

// Division drops the fraction: 1999999 ns gives 1 ms.
std::int64_t modified_ms(const FileMeta& meta) { return meta.modified_ns < 0 ? 0 : meta.modified_ns / 1000000; }

namespace detail {

namespace {

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME;

std::int64_t ns_of(const struct statx_timestamp& t) {
  // A time before 1970 becomes 0 as a whole, nanoseconds included; 2 s and 5 ns give 2000000005.
  if (t.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileMeta meta_of(const struct statx& sx) {
  FileMeta m;
  m.index = sx.stx_ino;
  m.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  m.links = sx.stx_nlink;
  m.mode = sx.stx_mode;
  m.size = sx.stx_size;
  // The kernel sets STATX_BTIME in the returned mask only when it supplied a birth time; otherwise
  // the field means nothing.
  m.created_ns = (sx.stx_mask & STATX_BTIME) ? ns_of(sx.stx_btime) : 0;
  m.modified_ns = ns_of(sx.stx_mtime);
  m.changed_ns = ns_of(sx.stx_ctime);
  // The attributes mask tells which bits are supported, so an unset bit there counts as "not a
  // mount root".
  m.mount_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  bool locked = (sx.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
  // Looks at the write bits of owner, group and others together, not at the rights of this
  // process: 0444 is read-only, 0464 is not.
  m.read_only = (sx.stx_mode & 0222) == 0 || locked;
  switch (sx.stx_mode & S_IFMT) {
    case S_IFREG: m.type = FileType::File; break;
    case S_IFDIR: m.type = FileType::Folder; break;
    case S_IFLNK: m.type = FileType::Link; break;
    default: m.type = FileType::Other; break;
  }
  return m;
}

// Set on the first ENOSYS and never cleared. Relaxed order is enough because no other data depends
// on it; a thread that misses the update just makes one more failing call.
std::atomic<bool> no_openat2{false};

}  // namespace

bool no_openat2_active() { return no_openat2.load(std::memory_order_relaxed); }

// Accepts one path component only. A slash would let a single call descend several levels, a zero
// byte would cut the name short in the system call, and the size test keeps room for the
// terminator.
bool NameBuf::set(std::string_view name) {
  if (name.empty() || name.size() >= sizeof text || name == "." || name == ".." ||
      name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return false;
  }
  std::memcpy(text, name.data(), name.size());
  text[name.size()] = '\0';
  return true;
}

Result<FileMeta> stat_at(int dir, std::string_view name) {
  NameBuf buf;
  // set does not say why it refused, so the length is tested again to tell a too long name from a
  // malformed one.
  if (!buf.set(name)) return std::unexpected(name.size() >= sizeof buf.text ? FolderError::io(ENAMETOOLONG) : FolderError::bad_path());
  struct statx sx;
  // Describes a link itself rather than its target, so callers can see and refuse it, and does not
  // trigger an automount.
  if (::statx(dir, buf.text, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &sx) != 0) {
    return std::unexpected(FolderError::last_os_error());
  }
  return meta_of(sx);
}

Result<std::uint64_t> volume_of(int fd, std::uint64_t device) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return std::unexpected(FolderError::last_os_error());
  // Each half goes through uint32 before widening; a negative low half would otherwise sign-extend
  // over the high one. Halves 1 (high) and -1 (low) give 0x1FFFFFFFF.
  std::uint64_t id = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(fs.f_fsid.__val[1])) << 32) |
                     static_cast<std::uint32_t>(fs.f_fsid.__val[0]);
  return id != 0 ? id : device;
}

// Describes the object already open, whatever its name points to by now. A null root, or one with
// device 0, means the volume is asked from the file system.
Result<FileMeta> stat_fd(int fd, const FolderRoot* root) {
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, kStatxMask, &sx) != 0) return std::unexpected(FolderError::last_os_error());
  FileMeta m = meta_of(sx);
  if (!(sx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) && m.type == FileType::File) {
    // The file system does not report the attributes through statx; ask it directly.
    int flags = 0;
    // A failing ioctl is no error: read_only then keeps the value taken from the mode and statx.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) m.read_only = true;
  }
  // Same device as the root means same volume, which saves an fstatfs for each file.
  if (root != nullptr && root->device != 0 && m.device == root->device) {
    m.volume = root->volume;
    return m;
  }
  auto volume = volume_of(fd, m.device);
  if (!volume) return std::unexpected(volume.error());
  m.volume = *volume;
  return m;
}

// Returns a descriptor, or a negative errno that callers negate again before building an error.
int open_at(int dir, std::string_view name, int flags, unsigned mode) {
  NameBuf buf;
  if (!buf.set(name)) return name.size() >= sizeof buf.text ? -ENAMETOOLONG : -EINVAL;
  flags |= O_NOFOLLOW | O_CLOEXEC;
  if (!no_openat2.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    // openat2 rejects a non-zero mode without O_CREAT, whereas openat ignores it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    // Refuses links and mount crossings in the kernel, during the open itself; a crossing fails
    // with EXDEV, which open_failure turns into a bad path.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    // EAGAIN: the kernel saw a concurrent rename or mount and could not vouch for the walk.
    for (int attempt = 0;; ++attempt) {
      long fd = ::syscall(SYS_openat2, dir, buf.text, &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      // EINTR is retried without limit but still counts as an attempt. With EAGAIN alone, attempts
      // 0 to 15 repeat and the 17th call returns the error.
      if (errno == EINTR || (errno == EAGAIN && attempt < 16)) continue;
      if (errno != ENOSYS) return -errno;
      no_openat2.store(true, std::memory_order_relaxed);
      break;
    }
  }
  while (true) {
    // This call stops at a link through O_NOFOLLOW but does not notice a mount crossing, so
    // callers compare the opened object with the earlier stat.
    int fd = ::openat(dir, buf.text, flags, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) return -errno;
  }
}

// Returns 0 or a positive errno; an existing target is left alone and reported as EEXIST.
int rename_new(int dir, std::string_view from, std::string_view to) {
  NameBuf a, b;
  if (!a.set(from) || !b.set(to)) return EINVAL;
  if (::renameat2(dir, a.text, dir, b.text, RENAME_NOREPLACE) == 0) return 0;
  // These two mean that the file system or the kernel lacks the flag. Any other error, EEXIST
  // included, is final.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // No RENAME_NOREPLACE here: a hard link refuses an existing name just as well.
  if (::linkat(dir, a.text, dir, b.text, 0) != 0) return errno;
  ::unlinkat(dir, a.text, 0);
  return 0;
}

int remove_at(int dir, std::string_view name) {
  NameBuf buf;
  if (!buf.set(name)) return EINVAL;
  // Without AT_REMOVEDIR this removes files and links but no folders.
  return ::unlinkat(dir, buf.text, 0) == 0 ? 0 : errno;
}

Status sync_dir(int dir) {
  fault::hit("storage.sync_dir");
  // EINVAL means the file system cannot sync a directory, which counts as success.
  if (::fsync(dir) != 0 && errno != EINVAL) return std::unexpected(FolderError::last_os_error());
  return {};
}

Result<std::string> fd_path(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string out(4096, '\0');
  while (true) {
    ssize_t n = ::readlink(link, out.data(), out.size());
    if (n < 0) return std::unexpected(FolderError::last_os_error());
    // readlink cuts a long result silently and adds no terminator. A result that fills the buffer
    // may be incomplete, so 4096 bytes read lead to another try with 8192.
    if (static_cast<std::size_t>(n) < out.size()) {
      out.resize(static_cast<std::size_t>(n));
      return out;
    }
    out.resize(out.size() * 2);
  }
}

Result<DirReader> DirReader::open(int dir) {
  // Opening "." anew gives the listing its own offset, so it starts at the first entry and leaves
  // the caller's handle as it was.
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(FolderError::last_os_error());
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    // Saved first because close may overwrite errno. The descriptor belongs to the stream only
    // once fdopendir succeeds.
    int err = errno;
    ::close(fd);
    return std::unexpected(FolderError::io(err));
  }
  return DirReader(d);
}

DirReader::~DirReader() {
  if (dir_ != nullptr) ::closedir(dir_);
}

// The stream still owns this descriptor; closing it elsewhere would break the destructor.
int DirReader::fd() const { return ::dirfd(dir_); }

Result<std::optional<DirReader::Entry>> DirReader::next() {
  while (true) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    struct dirent* e = ::readdir(dir_);
    if (e == nullptr) {
      if (errno != 0) return std::unexpected(FolderError::last_os_error());
      return std::nullopt;
    }
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    return Entry{name, e->d_type};
  }
}

}  // namespace detail

namespace {

using detail::open_at;
using detail::stat_at;
using detail::stat_fd;

// Opens a folder by path the way a root is opened: existing, a folder, not a link.
Result<Fd> open_folder_path(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link at the last component is not a folder.
    return std::unexpected(FolderError::io(errno == ELOOP ? ENOTDIR : errno));
  }
  return Fd(fd);
}

// An open failure caused by a link or a mount crossing is a bad path, like the entry itself.
FolderError open_failure(int err) {
  if (err == ELOOP || err == EXDEV || err == ENOTDIR) return FolderError::bad_path();
  // open_at gives EINVAL for a name that NameBuf refuses.
  if (err == EINVAL) return FolderError::bad_path();
  return FolderError::io(err);
}

struct Match {
  // The spelling found on disk, which may differ in bytes from the one asked for.
  std::string name;
  bool case_only = false;
};

// Looks through `dir` for an entry whose name equals `want` in NFC (or, failing that, in
// NFC and case): how a case-ignoring, normalising file system would resolve it.
Result<std::optional<Match>> find_entry(int dir, std::string_view want) {
  auto reader = detail::DirReader::open(dir);
  if (!reader) return std::unexpected(reader.error());
  std::optional<Match> by_case;
  while (true) {
    auto entry = reader->next();
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) break;
    std::string_view name = (*entry)->name;
    if (!valid_utf8(name)) continue;
    // An NFC match ends the search, while a case match is only remembered, since a better one may
    // follow: for "Docs", entries "docs" then "Docs" yield "Docs".
    if (same_name(name, want)) return Match{std::string(name), false};
    if (!by_case && detail::same_name_ignoring_case(name, want)) by_case = Match{std::string(name), true};
  }
  return by_case;
}

// Whether the file system holding `fd` stamps each change of a file (see FolderRoot).
bool stamps_changes(int fd) {
  struct statfs fs;
  // When the type cannot be learned, the answer is the cautious one.
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // F2FS
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<FolderRoot> open_root(std::string_view path) {
  // A zero byte would end the path early in c_str and open a different folder.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::unexpected(FolderError::io(ENOENT));
  auto handle = open_folder_path(std::string(path));
  if (!handle) return std::unexpected(handle.error());
  // The path is read back from the open handle, so it has links in the earlier components resolved
  // and belongs to the folder actually opened.
  auto canonical = detail::fd_path(handle->get());
  if (!canonical) return std::unexpected(canonical.error());
  if (*canonical == "/" || canonical->empty() || canonical->front() != '/') return std::unexpected(FolderError::bad_path());
  auto meta = stat_fd(handle->get());
  if (!meta) return std::unexpected(meta.error());
  if (meta->type != FileType::Folder) return std::unexpected(FolderError::io(ENOTDIR));
  FolderRoot root;
  // The hash has to be taken before the next line moves the string away.
  root.id = sha256_hex(*canonical);
  root.path = std::move(*canonical);
  root.identity = file_id_text(*meta);
  root.device = meta->device;
  root.volume = meta->volume;
  root.stamps_changes = stamps_changes(handle->get());
  root.handle = std::move(*handle);
  return root;
}

// The identity includes the birth time where known, so a new folder that reuses the inode number
// is still told apart. The handle opened here is closed on return.
Status verify_root(const FolderRoot& root) {
  auto handle = open_folder_path(root.path);
  if (!handle) return std::unexpected(handle.error());
  auto meta = stat_fd(handle->get());
  if (!meta) return std::unexpected(meta.error());
  if (file_id_text(*meta) != root.identity) return std::unexpected(FolderError::folder_replaced());
  return {};
}

Result<Fd> open_beneath(const FolderRoot& root, std::string_view folder, BeneathOptions options) {
  const auto [create, exact, flush_created] = options;
  if (folder.empty()) {
    // A description of its own, not a dup: a dup would share the listing offset with the root.
    int fd = ::openat(root.handle.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(FolderError::last_os_error());
    return Fd(fd);
  }
  // The walk starts at the root's handle (opening relative to it leaves it untouched).
  Fd current;
  auto here = [&] { return current ? current.get() : root.handle.get(); };
  std::size_t start = 0;
  // The bound is inclusive because start moves past each slash: "a/b" runs with start 0 and 2 and
  // stops at 4. For "a/" it runs once more with an empty component, which stat_at refuses.
  while (start <= folder.size()) {
    std::size_t slash = folder.find('/', start);
    std::size_t end = slash == std::string_view::npos ? folder.size() : slash;
    std::string_view component = folder.substr(start, end - start);
    start = end + 1;

    std::string name(component);
    auto meta = stat_at(here(), name);
    bool checked = false;  // the opened folder must be the entry found in a listing
    // The listing is read only when the exact bytes are missing, so the usual walk costs one stat
    // and one open per level.
    if (!meta && meta.error().is_not_found() && (create || exact)) {
      // Linux compares names byte by byte; resolve the name as the folder's entries carry it.
      auto found = find_entry(here(), component);
      if (!found) return std::unexpected(found.error());
      if (*found && (*found)->case_only && exact) return std::unexpected(FolderError::bad_path());
      // A name equal in NFC is reused in its stored spelling. One that differs only in case is
      // not: with create and without exact, "Docs" is made next to "docs".
      if (*found && !(*found)->case_only) {
        name = (*found)->name;
        meta = stat_at(here(), name);
        checked = true;
      } else if (create) {
        detail::NameBuf buf;
        if (!buf.set(name)) return std::unexpected(FolderError::bad_path());
        // EEXIST is accepted because someone else may have made the entry meanwhile; the stat and
        // type check below decide whether it will do.
        if (::mkdirat(here(), buf.text, 0777) != 0 && errno != EEXIST) {
          return std::unexpected(FolderError::last_os_error());
        }
        if (flush_created) {
          if (auto synced = detail::sync_dir(here()); !synced) return std::unexpected(synced.error());
        }
        meta = stat_at(here(), name);
      }
    }
    if (!meta) return std::unexpected(meta.error());
    if (meta->type != FileType::Folder || meta->mount_root || (root.device != 0 && meta->device != root.device)) {
      return std::unexpected(FolderError::bad_path());
    }
    fault::hit("storage.open_beneath.checked");
    int fd = open_at(here(), name, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return std::unexpected(open_failure(-fd));
    Fd next(fd);
    // The flag is read after open_at, so a fallback that began in this very call is covered too.
    // With openat2 and an unlisted name, the kernel has already refused links and mounts.
    if (checked || detail::no_openat2_active()) {
      auto opened = stat_fd(next.get());
      if (!opened) return std::unexpected(opened.error());
      if (opened->index != meta->index || opened->device != meta->device || opened->mount_root) {
        return std::unexpected(FolderError::bad_path());
      }
    }
    // Closes the parent's handle; from here on, here() means the folder just opened.
    current = std::move(next);
  }
  return current;
}

Result<OpenFile> open_file(int dir, std::string_view name) { return detail::open_file_in(nullptr, dir, name); }

Result<OpenFile> detail::open_file_in(const FolderRoot* root, int dir, std::string_view name) {
  auto before = stat_at(dir, name);
  if (!before) return std::unexpected(before.error());
  // Checked before opening, because opening a device or a pipe can itself have effects.
  if (before->type != FileType::File || before->mount_root || before->links != 1) {
    return std::unexpected(FolderError::bad_path());
  }
  fault::hit("storage.open_file.checked");
  // O_NONBLOCK keeps the open from hanging if a pipe has taken the name since the check, and
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  int fd = open_at(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(open_failure(-fd));
  // Owned at once, so each error return below closes the descriptor.
  OpenFile out{Fd(fd), {}};
  auto meta = stat_fd(fd, root);
  if (!meta) return std::unexpected(meta.error());
  // The object opened must still be the one checked: a regular file with one link.
  if (meta->type != FileType::File || meta->links != 1 || meta->mount_root || meta->index != before->index ||
      meta->device != before->device || (root != nullptr && root->device != 0 && meta->device != root->device)) {
    return std::unexpected(FolderError::bad_path());
  }
  out.meta = *meta;
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  // Fetched once, on first use, and kept for the life of the process; the built-in SHA-256 steps
  // in if the fetch fails.
  static const EVP_MD* md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
  }();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string out(length * 2, '0');
  for (unsigned i = 0; i < length; ++i) {
    // High half first: byte 0x1f becomes "1" then "f", and 32 bytes make 64 characters.
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 15];
  }
  return out;
}

std::string sha256_hex(std::span<const unsigned char> bytes) {
  return sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace storage
