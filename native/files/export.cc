// Files the user saves outside the project: a one-step copy through the save dialog, or a
// target picked first and written later with a one-time token.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
  (*state)->export_target = ExportTarget{token, name, *chosen, host.now()};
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
