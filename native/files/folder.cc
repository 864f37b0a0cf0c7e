// Opening, closing and forgetting the one open folder, and the tree listing.
#include <sys/stat.h>

#include <algorithm>
#include <numeric>

#include "folder/fault.h"
#include "folder/journal/grants.h"
#include "folder/journal/recovery.h"
#include "folder/storage/list.h"
#include "folder/storage/policy.h"
#include "native/files/answer.h"
#include "native/files/local.h"
#include "native/files/watcher.h"

namespace files {

using nlohmann::json;
using storage::FolderError;

// With a name, makes a new folder of that name inside the chosen one and opens it; without, opens
// the chosen folder itself. A cancelled dialog answers null and leaves the current folder open.
Answer pick(LocalState& state, const Host& host, const std::optional<std::string>& name) {
  if (name && !storage::valid_name(*name)) return std::unexpected(FolderError::bad_path());
  auto chosen = host.pick_folder ? host.pick_folder() : std::nullopt;
  if (!chosen) return json(nullptr);
  if (!local_path(*chosen)) return std::unexpected(FolderError::bad_path());
  std::string target = *chosen;
  if (name) {
    if (!target.ends_with('/')) target += '/';
    target += *name;
    // mkdir fails when the name is already taken, so an existing folder is never adopted as the
    // new one.
    if (::mkdir(target.c_str(), 0777) != 0) return std::unexpected(FolderError::last_os_error());
  }
  auto root = storage::open_root(target);
  if (!root) return std::unexpected(root.error());
  return activate_folder(state, host, std::move(*root));
}

Answer open_folder(LocalState& state, const Host& host, std::string_view id) {
  auto root = journal::open_grant(state.db, id);
  if (!root) return std::unexpected(root.error());
  return activate_folder(state, host, std::move(*root));
}

// Every step that can fail runs on local values before close_folder, so an error return leaves the
// previously open folder and its watcher in place.
Answer activate_folder(LocalState& state, const Host& host, storage::FolderRoot root) {
  if (auto bound = journal::bind_root(state.db, root); !bound) return std::unexpected(bound.error());
  auto draft = journal::recover(state.db, root);
  if (!draft) return std::unexpected(draft.error());
  auto ignore = storage::engine_ignore_list(root);
  if (!ignore) return std::unexpected(ignore.error());
  auto walked = storage::walk_tree(root, "", storage::WalkOptions{*ignore, storage::ScanMode::Open});
  if (!walked) return std::unexpected(walked.error());

  // Folders first, then by NFC path byte by byte; equal keys keep their listing order.
  auto& entries = walked->entries;
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const auto& e : entries) keys.push_back(storage::to_nfc(e.path));
  // Indices are sorted instead of the entries, so keys[i] keeps belonging to entries[i]. Listed as
  // file b, folder z, folder a, the order becomes 2, 1, 0.
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (entries[a].dir != entries[b].dir) return entries[a].dir;
    return keys[a] < keys[b];
  });
  std::vector<storage::TreeEntry> sorted;
  sorted.reserve(entries.size());
  std::unordered_set<std::string> dirs;
  for (std::size_t i : order) {
    // The path is copied before the next line moves the entry away.
    if (entries[i].dir) dirs.insert(entries[i].path);
    sorted.push_back(std::move(entries[i]));
  }

  std::string name = storage::folder_name(root);
  auto open = std::make_shared<OpenFolder>();
  open->root = std::move(root);
  open->ignore = std::move(*ignore);
  open->dirs.replace(std::move(dirs));

  // From here on nothing fails: the new folder replaces the old one.
  close_folder(state);
  const Host* bound_host = &host;
  // The callback shares ownership of the OpenFolder, so a report can still use it after the state
  // has let go. The host is held by plain pointer and must outlive the watcher. A null watcher
  // doesn't stop the opening; the answer then says watching is false.
  state.watcher = Watcher::start(open->root, open->ignore,
                                 [bound_host, open](const Report& report) { on_disk_event(*bound_host, *open, report); });
  json answer = json::object();
  answer["id"] = open->root.id;
  answer["name"] = std::move(name);
  answer["entries"] = tree_entries_json(std::move(sorted));
  answer["recovery"] = *draft ? draft_json(**draft) : json(nullptr);
  answer["watching"] = state.watcher != nullptr;
  state.open = std::move(open);
  return answer;
}

void close_folder(LocalState& state) {
  // The flag reaches a folder_tree still running on this folder without the lock, which then stops
  // with unavailable. With no folder open, only the watcher is reset.
  if (auto open = std::move(state.open)) open->closed = true;
  state.watcher.reset();
}

storage::Status forget(LocalState& state, std::string_view id) {
  // The folder is closed only if it is the one named and its root still verifies; the grant is
  // forgotten in either case.
  if (state.open && state.open->root.id == id && storage::verify_root(state.open->root)) close_folder(state);
  return journal::forget_grant(state.db, id);
}

// Walks the folders with an explicit stack, one walk_tree call each, the last one pushed first.
// Entries come out in walk order, not sorted as in activate_folder.
Answer folder_tree(OpenFolder& open, std::size_t limit) {
  struct Item {
    std::string path;
    // An index stays valid while `entries` grows, where a pointer would not; the root has none.
    std::optional<std::size_t> index;  // the folder's own entry in `entries`
  };
  std::vector<Item> stack = {{"", std::nullopt}};
  std::vector<storage::TreeEntry> entries;
  std::vector<std::string> skipped;
  const storage::WalkOptions options{open.ignore, storage::ScanMode::Tree};
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    if (open.closed.load()) return std::unexpected(FolderError::unavailable());
    fault::hit("files.tree.folder");
    auto walked = storage::walk_tree(open.root, item.path, options);
    if (!walked) {
      // An unreadable root fails the whole listing, while an unreadable subfolder is only reported
      // as skipped and keeps its entry.
      if (item.path.empty()) return std::unexpected(walked.error());
      skipped.push_back(std::move(item.path));
      continue;
    }
    if (item.index) entries[*item.index].empty = walked->empty;
    for (auto& s : walked->skipped) skipped.push_back(std::move(s));
    // Checked before the entries are added: with a limit of 10, 2 skipped and 5 listed, 3 more
    // pass and 4 fail. No partial listing is returned.
    if (skipped.size() + entries.size() + walked->entries.size() > limit) {
      return std::unexpected(FolderError::too_large());
    }
    for (auto& e : walked->entries) {
      // The size before the push is the index this entry is about to get.
      if (e.dir) stack.push_back({e.path, entries.size()});
      entries.push_back(std::move(e));
    }
  }
  // Checked again after the walk, so a root that no longer verifies, or a folder closed meanwhile,
  // leaves open.dirs unchanged.
  if (auto verified = storage::verify_root(open.root); !verified) return std::unexpected(verified.error());
  if (open.closed.load()) return std::unexpected(FolderError::unavailable());
  std::unordered_set<std::string> dirs;
  for (const auto& e : entries) {
    if (e.dir) dirs.insert(e.path);
  }
  open.dirs.replace(std::move(dirs));
  json out = json::object();
  out["entries"] = tree_entries_json(std::move(entries));
  out["skipped"] = std::move(skipped);
  return out;
}

}  // namespace files
