#include "native/files/state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stop_token>
#include <system_error>
#include <thread>

#include "folder/fault.h"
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

// The thread that flushes a part through a descriptor of its own, each time bytes were written
// past what it flushed last, until stopped; the first failure ends its flushing.
struct ExportPart::Flusher {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::uint64_t written = 0;
  std::uint64_t flushed = 0;
  int error = 0;
  // Last, so that it is stopped and joined before the rest goes.
  std::jthread thread;

  void run(int fd, std::stop_token stop) {
    std::unique_lock lock(mutex);
    while (changed.wait(lock, stop, [this] { return error == 0 && written > flushed; }) && !stop.stop_requested()) {
      const std::uint64_t through = written;
      lock.unlock();
      int result = 0;
      try {
        fault::hit("files.export.flush");
        if (::fsync(fd) != 0) result = errno;
      } catch (...) {
        // Nothing may leave the thread: a fault point's throw stands for a failed flush.
        result = EIO;
      }
      lock.lock();
      if (result != 0) {
        error = result;
      } else {
        flushed = through;
      }
      changed.notify_all();
    }
    ::close(fd);
  }
};

ExportPart::ExportPart(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

ExportPart::ExportPart(ExportPart&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), flusher_(std::move(other.flusher_)) {}

ExportPart& ExportPart::operator=(ExportPart&& other) noexcept {
  if (this != &other) {
    drop();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    flusher_ = std::move(other.flusher_);
  }
  return *this;
}

ExportPart::~ExportPart() { drop(); }

void ExportPart::wrote(std::uint64_t written) {
  // An empty file is flushed by the end itself.
  if (fd_ < 0 || written == 0) return;
  if (!flusher_) {
    // Without a thread (no descriptor or thread to spare) the end flushes the file itself.
    const int own = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return;
    auto flusher = std::make_unique<Flusher>();
    try {
      flusher->thread = std::jthread([raw = flusher.get(), own](std::stop_token stop) { raw->run(own, std::move(stop)); });
    } catch (const std::system_error&) {
      ::close(own);
      return;
    }
    flusher_ = std::move(flusher);
  }
  std::lock_guard lock(flusher_->mutex);
  flusher_->written = std::max(flusher_->written, written);
  flusher_->changed.notify_all();
}

int ExportPart::flush(std::uint64_t written) {
  if (!flusher_) return ::fsync(fd_) == 0 ? 0 : errno;
  Flusher& f = *flusher_;
  std::unique_lock lock(f.mutex);
  if (f.written < written) {
    f.written = written;
    f.changed.notify_all();
  }
  f.changed.wait(lock, [&] { return f.error != 0 || f.flushed >= written; });
  return f.error;
}

void ExportPart::drop() {
  // The thread ends first: it flushes the file through a descriptor of its own.
  flusher_.reset();
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
}

int ExportPart::close() {
  flusher_.reset();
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
