#include "native/files/state.h"

#include <unistd.h>

#include <cerrno>

#include "native/files/text.h"
#include "native/files/watcher.h"

namespace files {

std::optional<bool> Dirs::contains(std::string_view path) const {
  std::shared_lock lock(mutex_);
  if (broken_) return std::nullopt;
  return paths_.contains(std::string(path));
}

void Dirs::replace(std::unordered_set<std::string> paths) {
  std::unique_lock lock(mutex_);
  if (broken_) return;
  try {
    paths_ = std::move(paths);
  } catch (...) {
    broken_ = true;
    throw;
  }
}

void Listings::wait_none() {
  std::unique_lock lock(mutex_);
  none_.wait_for(lock, kAnsweringWait, [this] { return running_ == 0 && answering_ == 0; });
  none_.wait(lock, [this] { return running_ == 0; });
}

void Listings::add(int running, int answering) {
  std::lock_guard lock(mutex_);
  running_ += running;
  answering_ += answering;
  if (running_ == 0) none_.notify_all();
}

ExportPart& ExportPart::operator=(ExportPart&& other) noexcept {
  if (this != &other) {
    drop();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void ExportPart::drop() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
}

int ExportPart::close() {
  if (fd_ < 0) return 0;
  int result = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  return result;
}

LocalState::LocalState() = default;
LocalState::LocalState(journal::Database database) : db(std::move(database)) {}
LocalState::~LocalState() {
  // Late reports of the watcher are dropped once the record is marked closed.
  if (open) open->closed = true;
  watcher.reset();
}

Local::Local(journal::Database db, Host host) : host_(std::move(host)), state_(std::move(db)) {}

Local::~Local() = default;

Local::Locked::~Locked() {
  if (local_ && std::uncaught_exceptions() > faults_) local_->broken_ = true;
}

std::optional<Local::Locked> Local::lock() {
  std::unique_lock lock(mutex_);
  if (broken_) return std::nullopt;
  return Locked(this, std::move(lock));
}

std::string error_code(const storage::FolderError& error) {
  using storage::ErrorKind;
  using storage::IoKind;
  switch (error.kind) {
    case ErrorKind::Io:
      switch (error.io_kind()) {
        case IoKind::NotFound: return "not_found";
        case IoKind::PermissionDenied: return "read_only";
        case IoKind::AlreadyExists: return "already_exists";
        case IoKind::StorageFull: return "storage_full";
        case IoKind::Other: return "io";
      }
      return "io";
    case ErrorKind::Conflict: return "conflict:" + single_line(error.detail);
    default: return storage::folder_error_text(error);
  }
}

}  // namespace files
