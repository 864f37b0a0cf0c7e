#include "folder/storage/read.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "folder/fault.h"
#include "folder/storage/detail.h"
#include "folder/storage/policy.h"

namespace storage {

namespace {

// The folder of a relative path, opened without creating; the root's own handle is used for
// the root (reads share it safely: they never list through it).
struct Dir {
  Fd owned;
  int fd = -1;
};

Result<Dir> open_folder(const FolderRoot& root, std::string_view folder) {
  if (folder.empty()) return Dir{Fd(), root.handle.get()};
  auto fd = open_beneath(root, folder);
  if (!fd) return std::unexpected(fd.error());
  int raw = fd->get();
  return Dir{std::move(*fd), raw};
}

ReadOutcome read_in_folder(const FolderRoot& root, std::string_view path, std::size_t limit) {
  auto [folder, name] = detail::split_path(path);
  auto dir = open_folder(root, folder);
  if (!dir) {
    if (dir.error().is_not_found()) return std::nullopt;
    return std::unexpected(dir.error());
  }
  return detail::read_hashed_in(&root, dir->fd, name, limit, nullptr, &shared_hash_memo());
}

// The per-path steps of read_many and fingerprint_many, keeping the last folder open for the
// next path. The hashes made are kept in `memo` (when given).
class BatchReader {
 public:
  BatchReader(const FolderRoot& root, std::size_t limit, HashMemo* memo) : root_(root), limit_(limit), memo_(memo) {}

  ReadOutcome read(std::string_view path) {
    auto name = enter(path);
    if (!name) return std::unexpected(name.error());
    if (!*name) return std::nullopt;
    return detail::read_hashed_in(&root_, dir_.fd, **name, limit_, nullptr, memo_);
  }

  // As `read`, but a file the memo holds unchanged is answered from it, unopened, without its text.
  ReadOutcome fingerprint(std::string_view path, const std::string* known) {
    auto name = enter(path);
    if (!name) return std::unexpected(name.error());
    if (!*name) return std::nullopt;
    if (!known) {
      if (auto kept = remembered(**name)) return std::move(*kept);
    }
    return detail::read_hashed_in(&root_, dir_.fd, **name, limit_, known, memo_);
  }

 private:
  // The file name of `path` with its folder open; absent when the folder is missing.
  Result<std::optional<std::string_view>> enter(std::string_view path) {
    if (auto kind = metadata_kind(path); !kind) return std::unexpected(kind.error());
    auto [folder, name] = detail::split_path(path);
    if (!open_ || folder != folder_) {
      open_ = false;
      auto dir = open_folder(root_, folder);
      if (!dir) {
        if (dir.error().is_not_found()) return std::nullopt;
        return std::unexpected(dir.error());
      }
      dir_ = std::move(*dir);
      folder_ = folder;
      open_ = true;
    }
    return name;
  }

  // The file's hash as the memo holds it, when the file's metadata is still what it was when it
  // was hashed and the checks a read makes before it opens a file hold.
  std::optional<FileRead> remembered(std::string_view name) const {
    if (!memo_ || !root_.stamps_changes || root_.device == 0) return std::nullopt;
    auto meta = detail::stat_at(dir_.fd, name);
    if (!meta || meta->type != FileType::File || meta->links != 1 || meta->mount_root || meta->device != root_.device ||
        meta->size > limit_) {
      return std::nullopt;
    }
    auto hash = memo_->find(*meta);
    if (!hash) return std::nullopt;
    meta->volume = root_.volume;
    FileRead out;
    out.hash = std::move(*hash);
    out.file_id = file_id_text(*meta);
    out.modified = modified_ms(*meta);
    return out;
  }

  const FolderRoot& root_;
  std::size_t limit_;
  HashMemo* memo_;
  bool open_ = false;
  std::string folder_;
  Dir dir_;
};

}  // namespace

Result<Bounded> read_bounded(int dir, std::string_view name, std::size_t limit) {
  return detail::read_bounded_in(nullptr, dir, name, limit);
}

ReadOutcome read_hashed(int dir, std::string_view name, std::size_t limit) {
  return detail::read_hashed_in(nullptr, dir, name, limit);
}

Result<Bounded> detail::read_bounded_in(const FolderRoot* root, int dir, std::string_view name, std::size_t limit) {
  auto file = open_file_in(root, dir, name);
  if (!file) return std::unexpected(file.error());
  if (file->meta.size > limit) return std::unexpected(FolderError::too_large());
  fault::hit("storage.read_bounded.opened");
  Bounded out;
  out.meta = file->meta;
  // Room for one byte beyond the recorded size, so that growth past the limit shows.
  std::size_t room = static_cast<std::size_t>(file->meta.size) + 1;
  std::size_t got = 0;
  int error = 0;
  bool end = false;
  while (true) {
    out.bytes.resize_and_overwrite(room, [&](char* data, std::size_t size) {
      while (got < size) {
        ssize_t n = ::read(file->fd.get(), data + got, size - got);
        if (n < 0) {
          if (errno == EINTR) continue;
          error = errno;
          break;
        }
        if (n == 0) {
          end = true;
          break;
        }
        got += static_cast<std::size_t>(n);
      }
      return got;
    });
    if (error != 0) return std::unexpected(FolderError::io(error));
    if (end || got > limit) break;
    // The file grew while it was read.
    room = std::min(limit + 1, std::max<std::size_t>(got * 2, 4096));
  }
  if (got > limit) return std::unexpected(FolderError::too_large());
  return out;
}

ReadOutcome detail::read_hashed_in(const FolderRoot* root, int dir, std::string_view name, std::size_t limit,
                                   const std::string* known, HashMemo* memo) {
  if (root == nullptr || !root->stamps_changes) memo = nullptr;
  // Taken before the file is opened: a change after this moment stamps a later time.
  const std::int64_t read_at = memo ? memo->now() : 0;
  auto read = read_bounded_in(root, dir, name, limit);
  if (!read) {
    if (read.error().is_not_found()) return std::nullopt;
    return std::unexpected(read.error());
  }
  // Which rule the text breaks travels with the error: the page view names it in place of the page.
  if (!detail::valid_text(read->bytes)) {
    const bool nul = std::memchr(read->bytes.data(), 0, read->bytes.size()) != nullptr;
    return std::unexpected(FolderError::unsupported(nul ? "nul_byte" : "not_utf8"));
  }
  FileRead out;
  out.file_id = file_id_text(read->meta);
  if (!known || out.file_id != *known) out.hash = sha256_hex(read->bytes);
  if (memo && !out.hash.empty()) memo->remember(read->meta, out.hash, read_at);
  out.modified = modified_ms(read->meta);
  out.text = std::move(read->bytes);
  return out;
}

ReadOutcome read_text(const FolderRoot& root, std::string_view path) {
  if (auto kind = metadata_kind(path); !kind) return std::unexpected(kind.error());
  return read_in_folder(root, path, kTextLimit);
}

Result<std::optional<FileMeta>> stat_text(const FolderRoot& root, std::string_view path) {
  if (auto kind = metadata_kind(path); !kind) return std::unexpected(kind.error());
  auto [folder, name] = detail::split_path(path);
  auto dir = open_folder(root, folder);
  if (!dir) {
    if (dir.error().is_not_found()) return std::nullopt;
    return std::unexpected(dir.error());
  }
  auto meta = detail::stat_at(dir->fd, name);
  if (!meta) {
    if (meta.error().is_not_found()) return std::nullopt;
    return std::unexpected(meta.error());
  }
  return *meta;
}

ReadOutcome read_canvas(const FolderRoot& root, std::string_view path) {
  if (extension_of(path) != "canvas") return std::unexpected(FolderError::unsupported());
  if (!valid_relative_path(path)) return std::unexpected(FolderError::bad_path());
  return read_in_folder(root, path, kCanvasLimit);
}

Result<std::string> read_media(const FolderRoot& root, std::string_view path) {
  if (!is_media_path(path)) return std::unexpected(FolderError::unsupported());
  if (!valid_relative_path(path)) return std::unexpected(FolderError::bad_path());
  auto [folder, name] = detail::split_path(path);
  auto dir = open_folder(root, folder);
  if (!dir) return std::unexpected(dir.error());
  auto read = detail::read_bounded_in(&root, dir->fd, name, kMediaLimit);
  if (!read) return std::unexpected(read.error());
  return std::move(read->bytes);
}

Result<std::vector<ReadOutcome>> read_many(const FolderRoot& root, const std::vector<std::string>& paths) {
  const std::size_t n = paths.size();
  if (n > kReadManyPaths) return std::unexpected(FolderError::too_large());
  std::vector<ReadOutcome> items;
  if (n == 0) return items;

  std::vector<ReadOutcome> parallel;
  unsigned processors = std::thread::hardware_concurrency();
  bool spread = n >= 16 && processors > 1;
  if (spread) {
    std::size_t workers = std::min<std::size_t>(processors, 4);
    std::size_t chunk = (n + workers - 1) / workers;
    std::size_t limit = kReadManyBudget / n;
    parallel.assign(n, ReadOutcome(std::nullopt));
    try {
      std::vector<std::jthread> threads;
      for (std::size_t begin = 0; begin < n; begin += chunk) {
        std::size_t end = std::min(n, begin + chunk);
        threads.emplace_back([&root, &paths, &parallel, begin, end, limit] {
          BatchReader reader(root, limit, &shared_hash_memo());
          for (std::size_t i = begin; i < end; ++i) parallel[i] = reader.read(paths[i]);
        });
      }
    } catch (const std::system_error& e) {
      // Threads already started are joined by their destructors above.
      return std::unexpected(FolderError::io(e.code().value() != 0 ? e.code().value() : EAGAIN));
    }
  }

  BatchReader sequential(root, kTextLimit, &shared_hash_memo());
  std::size_t total = 0;
  items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    ReadOutcome item = std::nullopt;
    if (spread) {
      item = std::move(parallel[i]);
      // Files over the small per-file share are read once more with the full limit.
      if (!item && item.error().kind == ErrorKind::TooLarge) item = read_text(root, paths[i]);
    } else {
      item = sequential.read(paths[i]);
    }
    if (item && *item) {
      total += (*item)->text.size();
      if (total > kReadManyBudget && !items.empty()) break;
    }
    items.push_back(std::move(item));
  }
  return items;
}

Result<std::vector<ReadOutcome>> fingerprint_many(const FolderRoot& root, const std::vector<std::string>& paths,
                                                  std::span<const std::optional<std::string>> known, HashMemo* memo) {
  const std::size_t n = paths.size();
  if (!known.empty() && known.size() != n) return std::unexpected(FolderError::unsupported());
  std::vector<ReadOutcome> items(n, ReadOutcome(std::nullopt));
  // Runs of paths taken in turn: neighbours usually share a folder, which a reader keeps open.
  constexpr std::size_t kRun = 32;
  std::atomic<std::size_t> next{0};
  auto work = [&root, &paths, &known, &items, &next, n, memo] {
    BatchReader reader(root, kTextLimit, memo);
    for (std::size_t begin; (begin = next.fetch_add(kRun)) < n;) {
      for (std::size_t i = begin; i < std::min(n, begin + kRun); ++i) {
        ReadOutcome item = reader.fingerprint(paths[i], known.empty() || !known[i] ? nullptr : &*known[i]);
        if (item && *item) std::string().swap((*item)->text);
        items[i] = std::move(item);
      }
    }
  };
  unsigned processors = std::thread::hardware_concurrency();
  if (n < 64 || processors <= 1) {
    work();
    return items;
  }
  const std::size_t workers = std::min<std::size_t>({processors, 8, (n + kRun - 1) / kRun});
  try {
    std::vector<std::jthread> threads;
    for (std::size_t k = 0; k < workers; ++k) threads.emplace_back(work);
  } catch (const std::system_error& e) {
    // Threads already started are joined by their destructors above.
    return std::unexpected(FolderError::io(e.code().value() != 0 ? e.code().value() : EAGAIN));
  }
  return items;
}

}  // namespace storage
