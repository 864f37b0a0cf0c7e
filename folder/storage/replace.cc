#include "folder/storage/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include "folder/fault.h"
#include "folder/storage/detail.h"
#include "folder/storage/policy.h"
#include "folder/storage/read.h"
#include "folder/storage/uuid.h"

namespace storage {

namespace {

using detail::remove_at;
using detail::rename_new;

std::unexpected<FolderError> fail(FolderError e) { return std::unexpected(std::move(e)); }

// The birth time tells apart a file created again at once, which often gets the same index.
struct Identity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::int64_t created_ns = 0;
  bool operator==(const Identity&) const = default;
};

Identity identity_of(const FileMeta& meta) { return {meta.volume, meta.index, meta.created_ns}; }

// Creates `name` new in `dir` and writes `bytes`, unflushed; `mode` (when given) is the
// permission set of the file it will replace. On failure nothing is left under `name`.
Result<Fd> write_unflushed(int dir, std::string_view name, std::string_view bytes, std::optional<unsigned> mode) {
  int fd = detail::open_at(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return fail(FolderError::io(-fd));
  Fd file(fd);
  auto undo = [&](int err) {
    file.reset();
    remove_at(dir, name);
    return fail(FolderError::io(err));
  };
  if (mode && ::fchmod(fd, *mode & 0777) != 0) return undo(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return undo(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return file;
}

// Flushes and closes what write_unflushed wrote to `name`; on failure removes it.
Result<FileMeta> flush_new(int dir, std::string_view name, Fd file) {
  auto undo = [&](int err) {
    file.reset();
    remove_at(dir, name);
    return fail(FolderError::io(err));
  };
  if (::fsync(file.get()) != 0) return undo(errno);
  auto meta = detail::stat_fd(file.get());
  if (!meta) return undo(meta.error().code);
  if (::close(file.release()) != 0) return undo(errno);
  return *meta;
}

// Creates `name` new in `dir`, writes `bytes` and flushes them. On failure nothing is left
// under `name`.
Result<FileMeta> write_new(int dir, std::string_view name, std::string_view bytes, std::optional<unsigned> mode) {
  auto file = write_unflushed(dir, name, bytes, mode);
  if (!file) return fail(file.error());
  return flush_new(dir, name, std::move(*file));
}

}  // namespace

Result<std::string> replace_file(int folder, std::string_view target, std::string_view replacement) {
  std::string backup = ".quillfen-" + new_uuid() + ".bak";
  detail::NameBuf t, r;
  if (!t.set(target) || !r.set(replacement)) return fail(FolderError::bad_path());
  if (::renameat2(folder, r.text, folder, t.text, RENAME_EXCHANGE) == 0) {
    // The replacement's name now holds the old target.
    if (int err = rename_new(folder, replacement, backup); err != 0) return fail(FolderError::io(err));
    return backup;
  }
  // Another program removed the target since it was checked; nothing was moved.
  if (errno == ENOENT) return fail(FolderError::conflict(std::string(target)));
  if (errno != EINVAL && errno != ENOSYS) return fail(FolderError::last_os_error());
  // No exchange on this file system: two renames, putting the target back if the second fails.
  if (int err = rename_new(folder, target, backup); err != 0) {
    return fail(err == ENOENT ? FolderError::conflict(std::string(target)) : FolderError::io(err));
  }
  if (int err = rename_new(folder, replacement, target); err != 0) {
    rename_new(folder, backup, target);
    return fail(FolderError::io(err));
  }
  return backup;
}

namespace {

// A write between its phases: checked, and its new content written under a temporary name.
struct Staged {
  Fd dir;
  std::string_view name;
  bool existing = false;             // a file stood at the name when checked
  std::string temp;                  // the temporary file while it holds only our new content
  Fd file;                           // the temporary file, open until flushed
  std::optional<FileMeta> recorded;  // the new file of a text path, once flushed
  Status flushed;
};

// The checks against what stands at the name, then the new content under a temporary name,
// not yet flushed.
Status stage(const FolderRoot& root, const WriteRequest& request, const MarkerCheck& marker, Staged& out) {
  const std::string& path = request.path;
  if (marker) {
    if (auto checked = marker(); !checked) return fail(checked.error());
  }
  auto [folder, name] = detail::split_path(path);
  const bool remove = !request.content;
  const bool text = is_text_path(path);
  // A removal or a replacement finds its folder as it is; a new file's missing folders are made.
  BeneathOptions walk;
  if (!remove && !request.expected) {
    walk = {.create = true, .exact = request.create_only || text, .flush_created = request.flush == FolderFlush::Now};
  }
  auto dir_fd = open_beneath(root, folder, walk);
  if (!dir_fd) return fail(dir_fd.error());
  const int dir = dir_fd->get();

  // What stands at the name now.
  std::optional<Bounded> existing;
  if (request.create_only) {
    auto meta = detail::stat_at(dir, name);
    if (meta) return fail(FolderError::conflict(path));
    if (!meta.error().is_not_found()) return fail(meta.error());
  } else {
    auto read = detail::read_bounded_in(&root, dir, name, kTextLimit);
    if (read) {
      existing = std::move(*read);
    } else if (!read.error().is_not_found()) {
      return fail(read.error());
    }
  }

  if (existing && (!request.expected || sha256_hex(existing->bytes) != *request.expected)) {
    return fail(FolderError::conflict(path));
  }
  if (!existing && request.expected) return fail(FolderError::conflict(path));
  if (request.expected_id && (!existing || file_id_text(existing->meta) != *request.expected_id)) {
    return fail(FolderError::conflict(path));
  }
  if (existing && existing->meta.read_only) return fail(FolderError::read_only());

  if (!remove) {
    std::optional<unsigned> mode;
    if (existing) mode = existing->meta.mode;
    std::string temp = ".quillfen-" + new_uuid() + ".tmp";
    auto file = write_unflushed(dir, temp, *request.content, mode);
    if (!file) return fail(file.error());
    out.temp = std::move(temp);
    out.file = std::move(*file);
  }
  out.dir = std::move(*dir_fd);
  out.name = name;
  out.existing = existing.has_value();
  return {};
}

// Makes the staged content durable; on failure it is gone.
Status flush(const WriteRequest& request, Staged& s) {
  if (!s.file) return {};
  auto meta = flush_new(s.dir.get(), s.temp, std::move(s.file));
  if (!meta) {
    s.temp.clear();
    return fail(meta.error());
  }
  if (is_text_path(request.path)) s.recorded = *meta;
  return {};
}

// The last checks, the swap, and the answer.
Result<std::optional<WriteResult>> finish(const FolderRoot& root, const WriteRequest& request, const MarkerCheck& marker,
                                          Staged& s) {
  const std::string& path = request.path;
  const bool remove = !request.content;
  const bool existing = s.existing;
  const std::string_view name = s.name;
  const int dir = s.dir.get();
  const std::optional<FileMeta>& recorded = s.recorded;
  // From here on this step alone decides what becomes of the temporary file.
  const std::string temp = std::exchange(s.temp, {});
  auto drop_temp = [&] {
    if (!remove) remove_at(dir, temp);
  };

  if (request.expected_id) {
    auto again = detail::open_file_in(&root, dir, name);
    if (!again || file_id_text(again->meta) != *request.expected_id) {
      drop_temp();
      return fail(FolderError::conflict(path));
    }
  }
  if (marker) {
    if (auto checked = marker(); !checked) {
      drop_temp();
      return fail(checked.error());
    }
  }
  fault::hit("storage.write_atomic.before_swap");

  // The swap. `displaced` names the file that left the target's name.
  std::string displaced;
  if (!remove && !existing) {
    if (int err = rename_new(dir, temp, name); err != 0) {
      remove_at(dir, temp);
      return fail(err == EEXIST ? FolderError::conflict(path) : FolderError::io(err));
    }
  } else if (!remove) {
    auto backup = replace_file(dir, name, temp);
    if (!backup) {
      // A conflict leaves our content at the temporary name: the file was removed meanwhile.
      if (backup.error().kind != ErrorKind::Conflict) return fail(backup.error());
      remove_at(dir, temp);
      return fail(FolderError::conflict(path));
    }
    displaced = std::move(*backup);
  } else if (!existing) {
    return std::nullopt;
  } else {
    const std::string aside = ".quillfen-" + new_uuid() + ".tmp";
    if (int err = rename_new(dir, name, aside); err != 0) {
      return fail(err == ENOENT ? FolderError::conflict(path) : FolderError::io(err));
    }
    displaced = aside;
  }

  if (!displaced.empty()) {
    fault::hit("storage.write_atomic.after_swap");
    auto old = detail::read_bounded_in(&root, dir, displaced, kTextLimit);
    if (!old) return fail(old.error());
    bool same = sha256_hex(old->bytes) == *request.expected &&
                (!request.expected_id || file_id_text(old->meta) == *request.expected_id);
    if (!same) {
      // Another program wrote the file after the checks: put its content back, or keep it.
      std::string keep = displaced;
      if (remove) {
        if (rename_new(dir, displaced, name) == 0) {
          if (auto synced = detail::sync_dir(dir); !synced) return fail(synced.error());
          return fail(FolderError::conflict(path));
        }
      } else if (recorded) {
        auto now = detail::open_file_in(&root, dir, name);
        if (now && identity_of(now->meta) == identity_of(*recorded)) {
          now->fd.reset();
          auto second = replace_file(dir, name, displaced);
          if (second) {
            keep = *second;
            auto ours = detail::read_bounded_in(&root, dir, *second, kTextLimit);
            if (ours && ours->bytes == *request.content && identity_of(ours->meta) == identity_of(*recorded)) {
              if (int err = remove_at(dir, *second); err != 0) return fail(FolderError::io(err));
              if (auto synced = detail::sync_dir(dir); !synced) return fail(synced.error());
              return fail(FolderError::conflict(path));
            }
          }
        }
      }
      std::string recovered = ".quillfen-recovered-" + new_uuid() + ".bak";
      if (int err = rename_new(dir, keep, recovered); err != 0) return fail(FolderError::io(err));
      if (auto synced = detail::sync_dir(dir); !synced) return fail(synced.error());
      return fail(FolderError::conflict(path + " (" + recovered + ")"));
    }
    if (int err = remove_at(dir, displaced); err != 0) return fail(FolderError::io(err));
  }
  // The new name must be durable before the caller counts the write as done, or a crash can
  // bring back the old file (or none) under it.
  if (request.flush == FolderFlush::Now) {
    if (auto synced = detail::sync_dir(dir); !synced) return fail(synced.error());
  }

  if (remove || !recorded) return std::nullopt;
  // Another program may replace or remove the file as soon as it is ours. The write landed all
  // the same, and is answered as written: the change after it is the other program's, which
  // the caller meets as any outside change, with this text as the one it changed.
  auto now = detail::open_file_in(&root, dir, name);
  if (!now && !now.error().is_not_found()) return fail(now.error());
  const FileMeta& written = now && identity_of(now->meta) == identity_of(*recorded) ? now->meta : *recorded;
  return WriteResult{file_id_text(written), modified_ms(written)};
}

// Bounds the descriptors write_files holds open: a folder and a file for each staged write.
constexpr std::size_t kWriteGroup = 128;

}  // namespace

Result<std::optional<WriteResult>> write_atomic(const FolderRoot& root, const WriteRequest& request,
                                                const MarkerCheck& marker) {
  Staged staged;
  if (auto ok = stage(root, request, marker, staged); !ok) return fail(ok.error());
  if (auto ok = flush(request, staged); !ok) return fail(ok.error());
  return finish(root, request, marker, staged);
}

WriteOutcome write_files(const FolderRoot& root, std::span<const WriteRequest> requests, const MarkerCheck& marker,
                         std::size_t workers, const std::function<void()>& after_each) {
  WriteOutcome out;
  out.written.reserve(requests.size());
  std::vector<Staged> staged(std::min(requests.size(), kWriteGroup));
  for (std::size_t start = 0; start < requests.size(); start += kWriteGroup) {
    const std::size_t count = std::min(kWriteGroup, requests.size() - start);
    auto group = requests.subspan(start, count);
    for (auto& s : staged) s = Staged{};
    // Whatever ends the group, a fault point that throws included, the temporary files that
    // hold only new content go.
    struct DropTemps {
      std::span<Staged> group;
      ~DropTemps() {
        for (Staged& s : group) {
          s.file.reset();
          if (!s.temp.empty()) remove_at(s.dir.get(), s.temp);
          s.temp.clear();
        }
      }
    } drop_temps{std::span(staged).first(count)};

    // Checks and temporary files, up to the first write that fails.
    std::size_t ready = 0;
    Status stopped;
    for (; ready < count; ++ready) {
      if (auto ok = stage(root, group[ready], marker, staged[ready]); !ok) {
        stopped = ok;
        break;
      }
    }
    fault::hit("storage.write_files.staged");

    // The flushes, side by side: each waits on the disk, not on the processor.
    const std::size_t threads = std::min(std::max<std::size_t>(workers, 1), ready);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < ready;) staged[i].flushed = flush(group[i], staged[i]);
    };
    {
      std::vector<std::jthread> helpers;
      try {
        for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
      } catch (const std::system_error&) {
        // Fewer helpers: this thread flushes whatever they leave.
      }
      work();
    }
    for (std::size_t i = 0; i < ready; ++i) {
      if (!staged[i].flushed) {
        stopped = staged[i].flushed;
        ready = i;
        break;
      }
    }
    fault::hit("storage.write_files.flushed");

    // The swaps, in order.
    for (std::size_t i = 0; i < ready; ++i) {
      auto done = finish(root, group[i], marker, staged[i]);
      if (!done) {
        stopped = fail(done.error());
        break;
      }
      out.written.push_back(std::move(*done));
      if (after_each) after_each();
    }
    if (!stopped) {
      out.status = stopped;
      return out;
    }
  }
  return out;
}

Status create_media_file(const FolderRoot& root, std::string_view path, std::string_view data) {
  if (!is_media_path(path)) return fail(FolderError::unsupported());
  if (data.size() > kMediaLimit) return fail(FolderError::too_large());
  if (!valid_relative_path(path)) return fail(FolderError::bad_path());
  auto [folder, name] = detail::split_path(path);
  auto dir_fd = open_beneath(root, folder, {.create = true, .exact = is_text_path(path)});
  if (!dir_fd) return fail(dir_fd.error());
  const int dir = dir_fd->get();
  const std::string temp = ".quillfen-" + new_uuid() + ".tmp";
  auto existing = detail::read_bounded_in(&root, dir, name, kTextLimit);
  if (existing) return fail(FolderError::conflict(std::string(path)));
  if (!existing.error().is_not_found()) return fail(existing.error());
  if (auto written = write_new(dir, temp, data, std::nullopt); !written) return fail(written.error());
  if (int err = rename_new(dir, temp, name); err != 0) {
    remove_at(dir, temp);
    return fail(err == EEXIST ? FolderError::conflict(std::string(path)) : FolderError::io(err));
  }
  return detail::sync_dir(dir);
}

namespace {

// ".quillfen-" + a lower-case hyphenated UUID + `suffix`, as write_atomic names its files.
bool own_name(std::string_view name, std::string_view suffix) {
  constexpr std::string_view prefix = ".quillfen-";
  if (name.size() != prefix.size() + 36 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return false;
  }
  return is_uuid(name.substr(prefix.size(), 36), UuidDigits::lower_case);
}

}  // namespace

Result<std::size_t> remove_leftovers(const FolderRoot& root, std::string_view folder,
                                     const std::unordered_set<std::string>& replaced) {
  auto dir_fd = open_beneath(root, folder);
  if (!dir_fd) {
    if (dir_fd.error().is_not_found()) return 0;
    return fail(dir_fd.error());
  }
  const int dir = dir_fd->get();
  std::vector<std::string> temporary, backups;
  {
    auto reader = detail::DirReader::open(dir);
    if (!reader) return fail(reader.error());
    while (true) {
      auto entry = reader->next();
      if (!entry) return fail(entry.error());
      if (!*entry) break;
      std::string_view name = (*entry)->name;
      if (own_name(name, ".tmp")) temporary.emplace_back(name);
      if (own_name(name, ".bak")) backups.emplace_back(name);
    }
  }
  std::size_t removed = 0;
  for (const auto& name : temporary) {
    if (remove_at(dir, name) == 0) ++removed;
  }
  for (const auto& name : backups) {
    auto old = detail::read_bounded_in(&root, dir, name, kTextLimit);
    if (old && replaced.contains(sha256_hex(old->bytes)) && remove_at(dir, name) == 0) ++removed;
  }
  return removed;
}

Result<bool> same_content(const FolderRoot& root, std::string_view path, std::string_view bytes) {
  if (!valid_relative_path(path)) return fail(FolderError::bad_path());
  auto [folder, name] = detail::split_path(path);
  auto dir_fd = open_beneath(root, folder, {.exact = true});
  if (!dir_fd) {
    if (dir_fd.error().is_not_found()) return false;
    return fail(dir_fd.error());
  }
  const int dir = dir_fd->get();
  auto file = detail::open_file_in(&root, dir, name);
  if (!file) {
    if (file.error().is_not_found()) return false;
    return fail(file.error());
  }
  if (file->meta.size != bytes.size()) return fail(FolderError::conflict(std::string(path)));

  // The entry that carries the name must be the file that was opened.
  auto reader = detail::DirReader::open(dir);
  if (!reader) return fail(reader.error());
  std::optional<std::string> listed;
  while (true) {
    auto entry = reader->next();
    if (!entry) return fail(entry.error());
    if (!*entry) break;
    if (valid_utf8((*entry)->name) && same_name((*entry)->name, name)) {
      listed = std::string((*entry)->name);
      break;
    }
  }
  if (!listed) return fail(FolderError::bad_path());
  auto meta = detail::stat_at(dir, *listed);
  if (!meta) return fail(meta.error());
  if (meta->type == FileType::Link || meta->mount_root) return fail(FolderError::bad_path());
  meta->volume = file->meta.volume;
  if (meta->device != file->meta.device || file_id_text(*meta) != file_id_text(file->meta)) {
    return fail(FolderError::bad_path());
  }

  constexpr std::size_t kChunk = 16384;
  char buf[kChunk];
  std::size_t offset = 0;
  while (true) {
    ssize_t n = ::read(file->fd.get(), buf, kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(FolderError::last_os_error());
    }
    if (n == 0) break;
    std::size_t got = static_cast<std::size_t>(n);
    if (offset + got > bytes.size() || bytes.compare(offset, got, std::string_view(buf, got)) != 0) {
      return fail(FolderError::conflict(std::string(path)));
    }
    offset += got;
  }
  if (offset != bytes.size()) return fail(FolderError::conflict(std::string(path)));
  return true;
}

}  // namespace storage
