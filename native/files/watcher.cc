#include "native/files/watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <thread>
#include <unordered_map>

#include "folder/fault.h"
#include "folder/storage/list.h"
#include "folder/storage/policy.h"
#include "folder/storage/utf8.h"

namespace files {

using nlohmann::json;

namespace {

bool equal_ascii_folded(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool ignored(std::string_view rel, const std::vector<std::string>& ignore) {
  if (ignore.empty()) return false;
  std::string_view first = rel.substr(0, rel.find('/'));
  return std::any_of(ignore.begin(), ignore.end(), [&](const std::string& name) { return equal_ascii_folded(first, name); });
}

bool is_side_folder(std::string_view rel) {
  return rel == ".quillfen" || rel == ".quillfen/pages" || rel == ".quillfen/tasks" || rel == ".quillfen/boards";
}

// The part of `path` beneath `root`: "" for the root itself, nothing for a path outside it.
std::optional<std::string_view> relative_to(std::string_view root, std::string_view path) {
  if (!path.starts_with(root)) return std::nullopt;
  std::string_view rest = path.substr(root.size());
  if (rest.empty()) return rest;
  if (rest.front() != '/') return std::nullopt;
  rest.remove_prefix(1);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  return rest;
}

bool folder_on_disk(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

json disk_changed_json(const DiskChanged& change) {
  return json{{"id", change.id}, {"paths", change.paths}, {"scan", change.scan}};
}

std::optional<DiskChanged> translate_report(const WatchedFolder& folder, const Report& report) {
  if (report.error) return DiskChanged{std::string(folder.id), {}, true};
  if (report.kind == EventClass::Access) return std::nullopt;
  bool scan = report.rescan ? true
              : !report.paths.empty()
                  ? false
                  : report.kind == EventClass::Unspecified || report.kind == EventClass::Other;
  const bool content =
      report.kind == EventClass::Modify && (report.modify == ModifyKind::Data || report.modify == ModifyKind::Metadata ||
                                            report.modify == ModifyKind::Unspecified);
  std::vector<std::string> kept;
  for (const auto& path : report.paths) {
    auto rel_view = relative_to(folder.root, path);
    if (!rel_view || !storage::valid_utf8(*rel_view)) continue;
    // A backslash is an ordinary character of a Linux name, but no name holding one is valid.
    if (rel_view->find('\\') != std::string_view::npos) continue;
    std::string rel(*rel_view);
    if (ignored(rel, folder.ignore)) continue;
    if (!content && is_side_folder(rel)) {
      kept.clear();
      scan = true;
      break;
    }
    if (rel.empty()) {
      scan = true;
      continue;
    }
    const bool side = rel.starts_with(".quillfen/") && storage::metadata_kind(rel).has_value();
    const bool page = storage::is_text_path(rel) || storage::extension_of(rel) == "canvas";
    const bool media = storage::is_media_path(rel);
    bool is_dir = false;
    if (!side && !page && !media && !content) {
      auto known = folder.dirs.contains(rel);
      is_dir = (known && *known) || (folder.is_folder && folder.is_folder(path));
    }
    if (side || (storage::valid_relative_path(rel) && (page || media || is_dir))) {
      if (side || page || is_dir || !content) scan = true;
      kept.push_back(std::move(rel));
    }
  }
  if (kept.empty() && !scan) return std::nullopt;
  return DiskChanged{std::string(folder.id), std::move(kept), scan};
}

void on_disk_event(const Host& host, const OpenFolder& open, const Report& report) {
  if (open.closed.load()) return;
  WatchedFolder folder{open.root.id, open.root.path, open.ignore, open.dirs, folder_on_disk};
  auto change = translate_report(folder, report);
  if (!change || !host.emit) return;
  try {
    host.emit("disk-changed", disk_changed_json(*change));
  } catch (...) {
    // A failure to emit is not reported to anyone.
  }
}

// The inotify side. Watches are kept per folder: wd -> relative path and back, so that a folder
// rename can move the paths of every watch beneath it.
struct Watcher::Impl {
  static constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                         IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

  storage::FolderRoot root;
  std::vector<std::string> ignore;
  Callback callback;
  storage::Fd inotify;
  storage::Fd wake;
  int root_wd = -1;
  bool missed = false;  // a watch could not be added while starting
  std::unordered_map<int, std::string> paths;
  std::map<std::string, int, std::less<>> watches;
  struct Move {
    std::uint32_t cookie;
    std::string rel;
    bool dir;
  };
  std::optional<Move> pending;
  std::thread thread;

  std::string absolute(std::string_view rel) const {
    return rel.empty() ? root.path : root.path + "/" + std::string(rel);
  }

  bool worth_watching(std::string_view rel) const {
    if (rel.empty() || is_side_folder(rel)) return true;
    return storage::valid_relative_path(rel).has_value() && !ignored(rel, ignore);
  }

  void send(Report report) {
    try {
      callback(report);
    } catch (...) {
      // The callback reports nothing; a fault in it must not end the watcher.
    }
  }
  void send(EventClass kind, ModifyKind modify, std::vector<std::string> abs) {
    Report r;
    r.kind = kind;
    r.modify = modify;
    r.paths = std::move(abs);
    send(std::move(r));
  }
  void send_error() {
    Report r;
    r.error = true;
    send(std::move(r));
  }

  // Adds one watch for the folder open at `fd`. False when it could not be added for a reason
  // other than the folder being gone; `fresh` tells whether the folder had no watch before.
  bool add_watch(int fd, const std::string& rel, bool* fresh = nullptr) {
    try {
      fault::hit("files.watch.add");
    } catch (...) {
      return false;
    }
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    int wd = ::inotify_add_watch(inotify.get(), proc.c_str(), kMask);
    if (wd < 0) return errno == ENOENT;
    if (fresh) *fresh = !paths.contains(wd);
    // One folder, one watch: drop what either side still says of an earlier pairing.
    if (auto old = paths.find(wd); old != paths.end() && old->second != rel) {
      if (auto w = watches.find(old->second); w != watches.end() && w->second == wd) watches.erase(w);
    }
    if (auto old = watches.find(rel); old != watches.end() && old->second != wd) paths.erase(old->second);
    paths[wd] = rel;
    watches[rel] = wd;
    return true;
  }

  // Which listed folders send one create report of their entries.
  enum class Announce : std::uint8_t { None, All, Unwatched };

  // Watches `top` and every folder beneath it worth watching. Each folder is listed after its
  // watch is added, so nothing created in it meanwhile is missed. False when some watch could
  // not be added.
  bool watch_tree(const std::string& top, Announce announce) {
    bool complete = true;
    std::vector<std::string> stack = {top};
    while (!stack.empty()) {
      std::string rel = std::move(stack.back());
      stack.pop_back();
      auto fd = storage::open_beneath(root, rel);
      if (!fd) {
        // Gone already, or no longer a folder of this tree: its parent reports that.
        if (!fd.error().is_not_found() && fd.error().kind != storage::ErrorKind::BadPath) complete = false;
        continue;
      }
      bool fresh = true;
      if (!add_watch(fd->get(), rel, &fresh)) {
        complete = false;
        continue;
      }
      const bool report = announce == Announce::All || (announce == Announce::Unwatched && fresh);
      int list_fd = fd->release();
      DIR* dir = ::fdopendir(list_fd);
      if (!dir) {
        ::close(list_fd);
        complete = false;
        continue;
      }
      std::vector<std::string> found;
      while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string child = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
        bool folder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
          struct stat st;
          folder = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (folder && worth_watching(child)) stack.push_back(child);
        if (report) found.push_back(absolute(child));
      }
      ::closedir(dir);
      if (report && !found.empty()) send(EventClass::Create, ModifyKind::Unspecified, std::move(found));
    }
    return complete;
  }

  // The watches of `rel` and beneath it, as (path, wd).
  std::vector<std::pair<std::string, int>> subtree(const std::string& rel) const {
    std::vector<std::pair<std::string, int>> out;
    for (auto it = watches.lower_bound(rel); it != watches.end() && it->first.starts_with(rel); ++it) {
      if (it->first.size() == rel.size() || it->first[rel.size()] == '/') out.emplace_back(it->first, it->second);
    }
    return out;
  }

  void drop_watches(const std::string& rel, bool remove) {
    for (const auto& [path, wd] : subtree(rel)) {
      if (remove) ::inotify_rm_watch(inotify.get(), wd);
      paths.erase(wd);
      watches.erase(path);
    }
  }

  void move_watches(const std::string& from, const std::string& to) {
    auto moved = subtree(from);
    for (const auto& [path, wd] : moved) watches.erase(path);
    for (const auto& [path, wd] : moved) {
      std::string renamed = to + path.substr(from.size());
      paths[wd] = renamed;
      watches[renamed] = wd;
    }
  }

  void folder_moved(const std::string& from, const std::string& to) {
    const bool watched = watches.contains(from);
    if (watched && worth_watching(to)) {
      move_watches(from, to);
      // The moved watches are only those that existed: a folder made inside it just before the
      // move was reported under the old path, found gone and left unwatched. Walking the moved
      // tree watches such folders and reports what they already hold.
      if (!watch_tree(to, Announce::Unwatched)) send_error();
    } else {
      if (watched) drop_watches(from, true);
      if (worth_watching(to) && !watch_tree(to, Announce::All)) send_error();
    }
  }

  // A move out of the tree (no matching arrival followed).
  void finish_pending() {
    if (!pending) return;
    Move move = std::move(*pending);
    pending.reset();
    send(EventClass::Modify, ModifyKind::Name, {absolute(move.rel)});
    if (move.dir) drop_watches(move.rel, true);
  }

  void lose_root() {
    for (const auto& [wd, path] : paths) ::inotify_rm_watch(inotify.get(), wd);
    paths.clear();
    watches.clear();
    pending.reset();
    root_wd = -1;
    send_error();
  }

  // After an overflow: watch every folder again and drop watches whose folders are gone.
  void resync() {
    auto old = std::move(paths);
    paths.clear();
    watches.clear();
    bool complete = watch_tree("", Announce::None);
    for (const auto& [wd, path] : old) {
      if (!paths.contains(wd)) ::inotify_rm_watch(inotify.get(), wd);
    }
    if (auto it = watches.find(""); it != watches.end()) root_wd = it->second;
    if (!complete) send_error();
  }

  void handle(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      // Every folder is watched again before the full scan is asked for, so the scan sees
      // everything that the lost events were about.
      finish_pending();
      if (root_wd < 0) return;
      resync();
      Report r;
      r.rescan = true;
      send(std::move(r));
      return;
    }
    // Anything but the arrival half of a pending move settles that move first, so no event
    // is read with the paths of a folder that has left the tree.
    if (pending && !((ev.mask & IN_MOVED_TO) && ev.cookie == pending->cookie)) finish_pending();
    if (ev.mask & IN_IGNORED) {
      if (ev.wd == root_wd) return lose_root();
      if (auto it = paths.find(ev.wd); it != paths.end()) {
        // The path may be watched again by now, through the folder that replaced this one.
        if (auto w = watches.find(it->second); w != watches.end() && w->second == ev.wd) watches.erase(w);
        paths.erase(it);
      }
      return;
    }
    auto it = paths.find(ev.wd);
    if (it == paths.end()) return;
    if (ev.wd == root_wd && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) return lose_root();
    // What happens to a watched folder itself is reported by its parent's watch.
    if (ev.len == 0 || ev.name[0] == '\0') return;
    const std::string rel = it->second.empty() ? std::string(ev.name) : it->second + "/" + ev.name;
    const bool dir = ev.mask & IN_ISDIR;

    if (ev.mask & IN_CREATE) {
      send(EventClass::Create, ModifyKind::Unspecified, {absolute(rel)});
      // A folder gone already was removed (its parent reports that) or moved with a folder
      // above it, whose move event follows and walks the moved tree.
      if (dir && worth_watching(rel) && !watch_tree(rel, Announce::All)) send_error();
    } else if (ev.mask & IN_DELETE) {
      send(EventClass::Remove, ModifyKind::Unspecified, {absolute(rel)});
      if (dir) drop_watches(rel, false);
    } else if (ev.mask & IN_CLOSE_WRITE) {
      send(EventClass::Modify, ModifyKind::Data, {absolute(rel)});
    } else if (ev.mask & IN_ATTRIB) {
      send(EventClass::Modify, ModifyKind::Metadata, {absolute(rel)});
    } else if (ev.mask & IN_MOVED_FROM) {
      pending = Move{ev.cookie, rel, dir};
    } else if (ev.mask & IN_MOVED_TO) {
      if (pending) {
        Move from = std::move(*pending);
        pending.reset();
        send(EventClass::Modify, ModifyKind::Name, {absolute(from.rel), absolute(rel)});
        if (dir) folder_moved(from.rel, rel);
      } else {
        send(EventClass::Modify, ModifyKind::Name, {absolute(rel)});
        if (dir && worth_watching(rel) && !watch_tree(rel, Announce::All)) send_error();
      }
    }
  }

  void run() {
    if (missed) send_error();
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
      pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      // The arrival half of a move normally follows at once; wait briefly before calling it a
      // move out of the tree.
      int ready = ::poll(fds, 2, pending ? 20 : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        send_error();
        return;
      }
      if (fds[1].revents) return;
      if (ready == 0) {
        finish_pending();
        continue;
      }
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        send_error();
        return;
      }
      while (true) {
        ssize_t n = ::read(inotify.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
          handle(*ev);
          at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
      }
    }
  }
};

Watcher::Watcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Watcher> Watcher::start(const storage::FolderRoot& root, std::vector<std::string> ignore,
                                        Callback callback) {
  auto impl = std::make_unique<Impl>();
  int handle = ::fcntl(root.handle.get(), F_DUPFD_CLOEXEC, 0);
  if (handle < 0) return nullptr;
  impl->root = storage::FolderRoot{root.path, root.id, root.identity, storage::Fd(handle), root.device, root.volume};
  impl->ignore = std::move(ignore);
  impl->callback = std::move(callback);
  impl->inotify = storage::Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  impl->wake = storage::Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!impl->inotify || !impl->wake) return nullptr;
  {
    auto fd = storage::open_beneath(impl->root, "");
    if (!fd || !impl->add_watch(fd->get(), "") || !impl->watches.contains("")) return nullptr;
    impl->root_wd = impl->watches.at("");
  }
  // Every folder is watched before the folder counts as watched.
  impl->missed = !impl->watch_tree("", Impl::Announce::None);
  try {
    impl->thread = std::thread([raw = impl.get()] { raw->run(); });
  } catch (...) {
    return nullptr;
  }
  return std::unique_ptr<Watcher>(new Watcher(std::move(impl)));
}

Watcher::~Watcher() {
  if (!impl_) return;
  std::uint64_t one = 1;
  if (impl_->wake) (void)!::write(impl_->wake.get(), &one, sizeof one);
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace files
