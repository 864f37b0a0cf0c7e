// Files the user saves outside the project: a one-step copy through the save dialog, or a
// target picked first and written later with a one-time token.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "desktop/pieces.h"
#include "folder/journal/text.h"
#include "folder/storage/policy.h"
#include "folder/storage/uuid.h"
#include "native/files/local.h"
#include "native/files/text.h"

namespace files {

using nlohmann::json;
using storage::FolderError;

namespace {

std::string_view file_name_of(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The file name ends in "." and the extension (ASCII case-insensitively) and is more than that.
bool has_extension(std::string_view path, std::string_view extension) {
  std::string_view name = file_name_of(path);
  if (name.empty() || name == "..") return false;
  if (name.size() <= extension.size() + 1) return false;
  std::string_view tail = name.substr(name.size() - extension.size() - 1);
  return tail.front() == '.' && storage::extension_of(tail) == extension;
}

bool streamed_extension(std::string_view extension) {
  return extension == "json" || extension == "zip" || extension == "csv";
}

storage::Status write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FolderError::io(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

void sync_folder_of(const std::string& path) {
  // The new name is durable too; a failure here changes nothing about the written file.
  std::string folder = path.substr(0, path.rfind('/') + 1);
  if (int dir = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// The remembered target of a streamed export, when `token` (and `name`, when given) are its own
// and it is still fresh. A stale target or another name uses it up; an unknown token leaves it.
storage::Result<ExportTarget*> streamed_target(LocalState& state, const Host& host, std::string_view token,
                                               const std::string* name) {
  if (!state.export_target || state.export_target->token != token) return std::unexpected(FolderError::bad_path());
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(host.now() - state.export_target->picked);
  if ((name && state.export_target->name != *name) || age >= kExportLifetime) {
    state.export_target.reset();
    return std::unexpected(FolderError::bad_path());
  }
  return &*state.export_target;
}

// Adds `bytes` to the target's partial file, made at the first bytes. A failure drops the target.
Answer append_to(LocalState& state, const Host& host, ExportTarget& t, std::string_view bytes) {
  if (!t.part) {
    const std::string extension = storage::extension_of(t.name);
    if (!local_path(t.path) || !has_extension(t.path, extension)) {
      state.export_target.reset();
      return std::unexpected(FolderError::bad_path());
    }
    // Told at the first bytes rather than after the whole archive was built.
    struct stat taken;
    if (::lstat(t.path.c_str(), &taken) == 0) {
      state.export_target.reset();
      return std::unexpected(FolderError::io(EEXIST));
    }
    const std::size_t slash = t.path.rfind('/');
    std::string part = t.path.substr(0, slash + 1) + "." + t.path.substr(slash + 1) + "." + t.token.substr(0, 8) + ".part";
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      auto error = FolderError::last_os_error();
      state.export_target.reset();
      return std::unexpected(error);
    }
    t.part.emplace(fd, std::move(part));
  }
  if (auto written = write_all(t.part->fd(), bytes); !written) {
    state.export_target.reset();
    return std::unexpected(written.error());
  }
  // Start the piece's writeback now, while the page checks the disk, and its flush beside it:
  // the end then mostly finds the bytes on the disk.
  ::sync_file_range(t.part->fd(), static_cast<off_t>(t.written), static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
  t.written += bytes.size();
  t.part->wrote(t.written);
  t.picked = host.now();
  return json(nullptr);
}

}  // namespace

bool local_path(const std::string& chosen) {
  // The system calls stop at a NUL: "evil\0.zip" would pass the extension test and create "evil".
  return !chosen.empty() && chosen.front() == '/' && chosen.find('\0') == std::string::npos;
}

Answer pick_export(Local& local, const std::string& name) {
  const std::string extension = storage::extension_of(name);
  if (!storage::valid_name(name) || (extension != "json" && extension != "zip" && extension != "csv")) {
    return std::unexpected(FolderError::bad_path());
  }
  const Host& host = local.host();
  auto chosen = host.save_file ? host.save_file(name) : std::nullopt;
  if (!chosen) return json(nullptr);
  if (!local_path(*chosen) || !has_extension(*chosen, extension)) return std::unexpected(FolderError::bad_path());
  std::string token = storage::new_uuid();
  auto state = local.lock();
  if (!state) return std::unexpected(FolderError::unavailable());
  (*state)->export_target = ExportTarget{token, name, *chosen, host.now(), std::nullopt};
  return json(token);
}

Answer save_copy(LocalState& state, const Host& host, const SaveCopyArgs& args) {
  const std::string extension = storage::extension_of(args.name);
  if (!storage::valid_name(args.name)) return std::unexpected(FolderError::bad_path());
  const bool allowed = extension == "zip" || extension == "json" || extension == "html" || extension == "canvas" ||
                       (extension == "csv" && args.token) || storage::is_text_path(args.name) ||
                       storage::is_media_path(args.name);
  if (!allowed) return std::unexpected(FolderError::bad_path());
  if (args.data.size() > kSaveCopyChars) return std::unexpected(FolderError::too_large());
  auto bytes = journal::decode_base64(args.data);
  if (!bytes) return std::unexpected(FolderError::unsupported());

  if (!args.token) {
    auto chosen = host.save_file ? host.save_file(args.name) : std::nullopt;
    if (!chosen) return json(false);
    if (!local_path(*chosen)) return std::unexpected(FolderError::bad_path());
    auto written = write_export_file(*chosen, extension, *bytes);
    if (!written) return std::unexpected(written.error());
    return json(true);
  }
  if (!state.export_target || state.export_target->token != *args.token) return std::unexpected(FolderError::bad_path());
  ExportTarget target = std::move(*state.export_target);
  state.export_target.reset();
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(host.now() - target.picked);
  if (target.name != args.name || age >= kExportLifetime) return std::unexpected(FolderError::bad_path());
  auto written = write_export_file(target.path, extension, *bytes);
  if (!written) return std::unexpected(written.error());
  return json(true);
}

void cancel_export(LocalState& state, std::string_view token) {
  if (state.export_target && state.export_target->token == token) state.export_target.reset();
}

Answer append_export(LocalState& state, const Host& host, const ExportChunkArgs& args) {
  if (!storage::valid_name(args.name) || !streamed_extension(storage::extension_of(args.name))) {
    return std::unexpected(FolderError::bad_path());
  }
  if (args.data.size() > kSaveCopyChars) return std::unexpected(FolderError::too_large());
  auto bytes = journal::decode_base64(args.data);
  if (!bytes) return std::unexpected(FolderError::unsupported());
  auto target = streamed_target(state, host, args.token, &args.name);
  if (!target) return std::unexpected(target.error());
  return append_to(state, host, **target, *bytes);
}

Answer append_export_piece(LocalState& state, const Host& host, std::string_view token, std::uint64_t at,
                           std::string_view bytes) {
  if (bytes.size() > desktop::kMostPieceBytes) return std::unexpected(FolderError::too_large());
  auto target = streamed_target(state, host, token, nullptr);
  if (!target) return std::unexpected(target.error());
  if (const std::uint64_t written = (*target)->written; written != at) {
    // A piece lost, repeated or out of order: what was written can no longer become the file.
    state.export_target.reset();
    return std::unexpected(
        FolderError::bad_path("a piece at " + std::to_string(at) + " after " + std::to_string(written) + " bytes"));
  }
  return append_to(state, host, **target, bytes);
}

std::optional<std::string> post_export_piece(Local& local, std::string_view token, std::uint64_t at,
                                             std::string_view bytes) {
  auto state = local.lock();
  if (!state) return "storage";
  auto written = append_export_piece(**state, local.host(), token, at, bytes);
  if (!written) return error_code(written.error());
  return std::nullopt;
}

Answer finish_export(LocalState& state, const Host& host, const ExportEndArgs& args) {
  auto target = streamed_target(state, host, args.token, &args.name);
  if (!target) return std::unexpected(target.error());
  ExportTarget t = std::move(**target);
  state.export_target.reset();
  const std::string extension = storage::extension_of(args.name);
  if (!t.part) {
    // Nothing streamed: an empty file, written the one-step way.
    auto written = write_export_file(t.path, extension, {});
    if (!written) return std::unexpected(written.error());
    return json(true);
  }
  // The bytes must be on the disk before the name, or a crash could leave the name over a file
  // without them.
  if (int error = t.part->flush(t.written); error != 0) return std::unexpected(FolderError::io(error));
  // Never over a file that appeared meanwhile; a folder that cannot refuse a replacement in
  // one step gets a new link and the part's name removed.
  int moved = ::renameat2(AT_FDCWD, t.part->path().c_str(), AT_FDCWD, t.path.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
    moved = ::link(t.part->path().c_str(), t.path.c_str());
    if (moved == 0) ::unlink(t.part->path().c_str());
  }
  if (moved != 0) return std::unexpected(FolderError::io(errno));
  if (int error = t.part->close(); error != 0) {
    ::unlink(t.path.c_str());
    return std::unexpected(FolderError::io(error));
  }
  sync_folder_of(t.path);
  return json(true);
}

storage::Result<bool> write_export_file(const std::string& path, std::string_view extension, std::string_view bytes) {
  if (!local_path(path) || !has_extension(path, extension)) return std::unexpected(FolderError::bad_path());
  // Created new: whatever stands at the path already, a link included, is left untouched.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(FolderError::last_os_error());
  auto fail = [&](int error) -> storage::Result<bool> {
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(FolderError::io(error));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(path.c_str());
    return std::unexpected(FolderError::io(error));
  }
  // The new name is durable too; a failure here changes nothing about the written file.
  std::string folder = path.substr(0, path.rfind('/') + 1);
  if (int dir = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace files
