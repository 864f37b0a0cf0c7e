#pragma once
// The workspace state behind the `local` command: the one lock, the open folder's shared record,
// the export target, and the few services of the desktop that the command needs.
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "folder/journal/sqlite.h"
#include "folder/storage/error.h"
#include "folder/storage/root.h"

namespace files {

using Clock = std::chrono::steady_clock;

// What the command asks of the desktop. The application fills it with its dialogs, opener and
// event emission; tests and the driver fill it with scripts.
struct Host {
  // The folder picker: the chosen path, or nothing when cancelled.
  std::function<std::optional<std::string>()> pick_folder;
  // The save dialog with a suggested file name: the chosen path, or nothing when cancelled.
  std::function<std::optional<std::string>(const std::string& suggested)> save_file;
  // Open with the default application; show in the file manager. False when that failed.
  std::function<bool(const std::string& path)> open_path;
  std::function<bool(const std::string& path)> reveal_path;
  // Sends an event to every page. Called from the watcher's thread.
  std::function<void(const std::string& event, const nlohmann::json& payload)> emit;
  // Keeps bytes under a fresh ticket for the page to fetch once (desktop/held.h); false when
  // they cannot be held. Absent where no page can fetch them.
  std::function<bool(const std::string& ticket, std::string bytes)> hold;
  // The monotonic clock of export targets.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// The set of relative paths known to be folders, behind its own read-write lock. A fault while
// the write side is held breaks the lock: reads are then skipped and writes dropped.
class Dirs {
 public:
  explicit Dirs(std::unordered_set<std::string> paths = {}) : paths_(std::move(paths)) {}
  // Whether `path` is known; nothing when the lock is broken.
  std::optional<bool> contains(std::string_view path) const;
  void replace(std::unordered_set<std::string> paths);

 private:
  mutable std::shared_mutex mutex_;
  bool broken_ = false;
  std::unordered_set<std::string> paths_;
};

// The tree listings of a folder under way. A check of many files waits until none runs: its
// readers beside a listing hold that listing back, and the page needs the listing first.
class Listings {
 public:
  // One listing under way for the guard's lifetime.
  class [[nodiscard]] Running {
   public:
    explicit Running(Listings& listings) : listings_(listings) { listings_.add(1, 0); }
    ~Running() { listings_.add(-1, 0); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    Listings& listings_;
  };

  // One listing's answer on its way to the page for the guard's lifetime: the readers of a check
  // started beside the handing over of a large answer delay it as much as they would the walk.
  class [[nodiscard]] Answering {
   public:
    explicit Answering(Listings& listings) : listings_(listings) { listings_.add(0, 1); }
    ~Answering() { listings_.add(0, -1); }
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;

   private:
    Listings& listings_;
  };

  // How long a check waits at most for answers on their way: one that never reaches the page
  // (the main loop has ended) must not hold the check for good.
  static constexpr std::chrono::milliseconds kAnsweringWait{1000};

  // Returns once no listing runs and none's answer is on its way (that for kAnsweringWait at most).
  void wait_none();

 private:
  void add(int running, int answering);
  std::mutex mutex_;
  std::condition_variable none_;
  int running_ = 0;
  int answering_ = 0;
};

// The open folder, shared by the state, the watcher's callback and running tree listings.
// `root` and `ignore` never change after creation.
struct OpenFolder {
  storage::FolderRoot root;
  std::vector<std::string> ignore;
  Dirs dirs;
  std::atomic<bool> closed{false};
  Listings listings;
};

// The bytes of a streamed export written so far: a hidden file beside the target, named into
// place when the export finishes. Dropped unfinished (cancelled, failed, replaced, stale, the
// process ending), it is closed and deleted, so no partial export is left behind. A thread of
// its own flushes the bytes to the disk as they come, so that the end of the export finds them
// there instead of waiting for them then.
class ExportPart {
 public:
  ExportPart(int fd, std::string path);
  ExportPart(ExportPart&& other) noexcept;
  ExportPart& operator=(ExportPart&& other) noexcept;
  ExportPart(const ExportPart&) = delete;
  ExportPart& operator=(const ExportPart&) = delete;
  ~ExportPart();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The file holds `written` bytes now: the flushing thread takes them up.
  void wrote(std::uint64_t written);
  // Waits until the first `written` bytes are on the disk: the errno of a failed flush, or 0.
  int flush(std::uint64_t written);
  // Closes the file and deletes it.
  void drop();
  // Closes the file once it stands under its final name; answers close's errno, or 0.
  int close();

 private:
  struct Flusher;
  int fd_ = -1;
  std::string path_;
  std::unique_ptr<Flusher> flusher_;
};

struct ExportTarget {
  std::string token;
  std::string name;
  std::string path;
  // When the dialog answered, then when the last streamed bytes came.
  Clock::time_point picked;
  std::optional<ExportPart> part;
  // Bytes streamed into the part so far.
  std::uint64_t written = 0;
};

class Watcher;

struct LocalState {
  std::unique_ptr<Watcher> watcher;  // dropping it stops it
  std::optional<ExportTarget> export_target;
  journal::Database db;
  std::shared_ptr<OpenFolder> open;

  LocalState();
  explicit LocalState(journal::Database db);
  LocalState(const LocalState&) = delete;
  LocalState& operator=(const LocalState&) = delete;
  ~LocalState();
};

// The one lock of the workspace state. An exception that leaves a locked section breaks the
// lock for the rest of the process, as a poisoned lock would: every later `lock()` answers
// nothing.
class Local {
 public:
  Local(journal::Database db, Host host);
  ~Local();
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;

  class Locked {
   public:
    LocalState& operator*() const { return local_->state_; }
    LocalState* operator->() const { return &local_->state_; }
    ~Locked();
    Locked(Locked&& other) noexcept
        : local_(std::exchange(other.local_, nullptr)), lock_(std::move(other.lock_)), faults_(other.faults_) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    Locked& operator=(Locked&&) = delete;

   private:
    friend class Local;
    Locked(Local* local, std::unique_lock<std::mutex> lock)
        : local_(local), lock_(std::move(lock)), faults_(std::uncaught_exceptions()) {}
    Local* local_;
    std::unique_lock<std::mutex> lock_;
    int faults_;
  };

  // The state, locked; nothing when the lock is broken.
  std::optional<Locked> lock();
  const Host& host() const { return host_; }

 private:
  // The host outlives the state, whose watcher calls it until it is stopped.
  const Host host_;
  std::mutex mutex_;
  bool broken_ = false;
  LocalState state_;
};

// The error text the page receives for a folder-store failure: the code, or for an
// operating-system failure only its class.
std::string error_code(const storage::FolderError& error);

}  // namespace files
