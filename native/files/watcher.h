#pragma once
// The folder watcher: inotify, one watch per folder that can hold something the workspace
// shows, its notifications turned into reports, and the callback that turns each report into at
// most one `disk-changed` event.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/files/state.h"

namespace files {

enum class EventClass : std::uint8_t { Access, Create, Modify, Remove, Unspecified, Other };
enum class ModifyKind : std::uint8_t { Data, Metadata, Name, Other, Unspecified };

// One report of the watcher: an error, or an event with its absolute paths.
struct Report {
  bool error = false;
  EventClass kind = EventClass::Other;
  ModifyKind modify = ModifyKind::Unspecified;  // for Modify
  std::vector<std::string> paths;
  bool rescan = false;  // the watcher missed changes
};

struct DiskChanged {
  std::string id;
  std::vector<std::string> paths;
  bool scan = false;
  bool operator==(const DiskChanged&) const = default;
};
nlohmann::json disk_changed_json(const DiskChanged& change);

// What the translation reads of the open folder.
struct WatchedFolder {
  std::string_view id;    // grant identifier
  std::string_view root;  // canonical path
  const std::vector<std::string>& ignore;
  const Dirs& dirs;
  // Whether an absolute path names a folder on disk now (no link followed).
  std::function<bool(const std::string& path)> is_folder;
};

// The event one report yields, if any.
std::optional<DiskChanged> translate_report(const WatchedFolder& folder, const Report& report);

// The callback: drops everything once the record is closed, else emits the translation.
void on_disk_event(const Host& host, const OpenFolder& open, const Report& report);

class Watcher {
 public:
  using Callback = std::function<void(const Report&)>;
  // Watches the tree beneath `root` on a thread of its own; nullptr when inotify cannot be set
  // up for the root. Folders that no report could concern (hidden, refused names, top-level
  // folders of `ignore`, other devices) are not watched.
  static std::unique_ptr<Watcher> start(const storage::FolderRoot& root, std::vector<std::string> ignore,
                                        Callback callback);
  // Stops the thread and waits for it; no callback runs afterwards.
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  struct Impl;

 private:
  explicit Watcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace files
