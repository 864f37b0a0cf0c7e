#pragma once
// Listing one project folder, and the small path questions of the page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folder/storage/error.h"
#include "folder/storage/root.h"

namespace storage {

// Open: the listing of an activated folder. Tree: the tree command (media kept).
// List: one folder, no filtering by file type.
enum class ScanMode : std::uint8_t { Open, Tree, List };

struct WalkOptions {
  std::vector<std::string> ignore;  // folder names passed over at the root only
  ScanMode mode = ScanMode::Tree;
};

struct TreeEntry {
  std::string path;
  std::optional<std::string> file_id;  // text files with exactly one hard link only
  bool dir = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // ms since 1970
  std::optional<bool> empty;  // set by the tree walk of the command layer, for folders
};

struct WalkResult {
  std::vector<TreeEntry> entries;   // in the order the system listed them
  std::vector<std::string> skipped; // text files whose metadata could not be read
  bool empty = false;               // the folder had no entries at all, before filtering
};

// Lists one folder: the root (""), .quillfen, .quillfen/pages, .quillfen/tasks,
// .quillfen/boards, or a valid relative path.
Result<WalkResult> walk_tree(const FolderRoot& root, std::string_view folder, const WalkOptions& options);
// The Unity or Unreal ignore list when the root is such a project, else empty.
Result<std::vector<std::string>> engine_ignore_list(const FolderRoot& root);
// walk_tree in List mode, sorted: folders first, then by NFC path, then by listing position.
Result<std::vector<TreeEntry>> list_directory(const FolderRoot& root, std::string_view folder);
// Whether a new page may be created at `path` (md or markdown only; Unsupported otherwise).
Result<bool> can_create(const FolderRoot& root, std::string_view path);
// The core of can_create without the extension rule.
Result<bool> can_create_at(const FolderRoot& root, std::string_view path);
// Creates exactly one folder; its parent must exist.
Status make_directory(const FolderRoot& root, std::string_view path);
// The canonical absolute path of the existing entry at `path`, inside the root.
Result<std::string> resolve_for_show(const FolderRoot& root, std::string_view path);
// The last component of the root's canonical path (invalid UTF-8 replaced by U+FFFD).
std::string folder_name(const FolderRoot& root);

}  // namespace storage
