/*
 * Lists one folder of an opened project and answers questions about single paths in it. A path is
 * checked as text first, then its folder is opened with open_beneath and names are used relative
 * to that descriptor. walk_tree does the listing, one level deep and in the system's order, and
 * list_directory sorts what it returns in List mode. engine_ignore_list supplies names that a
 * caller can hand to walk_tree through WalkOptions; walk_tree does not ask for them itself.
 */
#include "folder/storage/list.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <numeric>

#include "folder/storage/detail.h"
#include "folder/storage/policy.h"

namespace storage {

namespace {

std::unexpected<FolderError> fail(FolderError e) { return std::unexpected(std::move(e)); }

// Folds ASCII letters only, byte by byte and without the locale: "temp" equals "Temp", while the
// bytes of non-ASCII letters must match exactly.
bool equal_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Exact names that walk_tree accepts without asking valid_relative_path, which refuses other
// folders such as .quillfen/other.
bool is_metadata_folder(std::string_view folder) {
  return folder == ".quillfen" || folder == ".quillfen/pages" || folder == ".quillfen/tasks" ||
         folder == ".quillfen/boards";
}

// An unknown type and a pipe or socket both become Other, so callers must look at d_type itself
// before they act on Other.
FileType listed_type(unsigned char d_type) {
  switch (d_type) {
    case DT_REG: return FileType::File;
    case DT_DIR: return FileType::Folder;
    case DT_LNK: return FileType::Link;
    case DT_UNKNOWN: return FileType::Other;  // decided by the entry's own metadata
    default: return FileType::Other;
  }
}

const std::vector<std::string>& unity_list() {
  static const std::vector<std::string> list = {"Library", "Temp", "Obj", "Logs", "ProjectSettings", "UserSettings"};
  return list;
}

const std::vector<std::string>& unreal_list() {
  static const std::vector<std::string> list = {"Binaries", "DerivedDataCache", "Intermediate", "Saved"};
  return list;
}

// Splits off the last component, for the parent-folder questions.
std::pair<std::string_view, std::string_view> parent_and_name(std::string_view path) {
  return detail::split_path(path);
}

}  // namespace

// Cheap tests on the name and the listed type come first, so a metadata call is spent only on
// entries that survive them. When the listing gave no type, the type rules run again on the
// metadata.
Result<WalkResult> walk_tree(const FolderRoot& root, std::string_view folder, const WalkOptions& options) {
  if (!folder.empty() && !is_metadata_folder(folder) && !valid_relative_path(folder)) {
    return fail(FolderError::bad_path());
  }
  auto dir_fd = open_beneath(root, folder);
  if (!dir_fd) return fail(dir_fd.error());
  // dir_fd keeps ownership and must stay open for the whole loop, since stat_at and volume_of use
  // this raw number.
  const int dir = dir_fd->get();
  auto reader = detail::DirReader::open(dir);
  if (!reader) return fail(reader.error());

  const bool in_meta = folder == ".quillfen" || folder.starts_with(".quillfen/");
  const bool filtered = options.mode != ScanMode::List;
  // Looked up at most once per call, when the first entry that gets a file_id needs it.
  std::optional<std::uint64_t> volume;
  WalkResult out;
  out.empty = true;
  std::string path;
  while (true) {
    auto next = reader->next();
    if (!next) return fail(next.error());
    if (!*next) break;
    // Cleared before any filter runs, so a folder holding just a link or a hidden name is not
    // empty.
    out.empty = false;
    std::string_view name = (*next)->name;
    FileType type = listed_type((*next)->type);
    const bool known = (*next)->type != DT_UNKNOWN;
    // Links are never listed; the listing's type is enough to pass them over.
    if (type == FileType::Link) continue;
    if (!valid_name(name)) continue;
    path.assign(folder);
    if (!path.empty()) path += '/';
    path += name;
    const bool text = is_text_path(path);

    // Text and canvas files stay in both filtered modes, media in Tree only: b.png is kept by Tree
    // and dropped by Open. Entries of unknown type pass for now, or a folder could be dropped as a
    // non-text file.
    if (filtered && known && type != FileType::Folder && !text) {
      bool keep = extension_of(path) == "canvas" || (options.mode == ScanMode::Tree && is_media_path(path));
      if (!keep) continue;
    }
    if (filtered && folder.empty() && known && type == FileType::Folder &&
        std::any_of(options.ignore.begin(), options.ignore.end(),
                    [&](const std::string& ignored) { return equal_ascii_folded(name, ignored); })) {
      continue;
    }

    // Linux listings carry no sizes or times: every kept entry is described by its own
    // metadata, read without following a link.
    auto meta = detail::stat_at(dir, name);
    if (!meta) {
      // An entry removed since it was listed is passed over. For other failures the filtered modes
      // report text files in skipped, while List mode fails as a whole inside .quillfen and passes
      // the entry over elsewhere.
      if (meta.error().is_not_found()) continue;
      if (filtered) {
        if (text) out.skipped.push_back(path);
        continue;
      }
      if (in_meta) return fail(meta.error());
      continue;
    }
    if (!known) {
      // The listing did not say; apply the type rules with the entry's own metadata.
      if (meta->type == FileType::Link) continue;
      if (filtered && meta->type != FileType::Folder && !text) {
        bool keep = extension_of(path) == "canvas" || (options.mode == ScanMode::Tree && is_media_path(path));
        if (!keep) continue;
      }
      if (filtered && folder.empty() && meta->type == FileType::Folder &&
          std::any_of(options.ignore.begin(), options.ignore.end(),
                      [&](const std::string& ignored) { return equal_ascii_folded(name, ignored); })) {
        continue;
      }
    }
    // Neither a link, a mount point nor anything but a folder or a regular file is listed.
    if (meta->type != FileType::Folder && meta->type != FileType::File) continue;
    // Nor a mount point or an entry of another device (a file system's sub-volume, say).
    if (meta->mount_root || (root.device != 0 && meta->device != root.device)) continue;
    if (in_meta) {
      // The three folders count only directly under .quillfen and only as folders; anything else
      // needs a kind from metadata_kind.
      bool keep = folder == ".quillfen" && meta->type == FileType::Folder &&
                  (name == "boards" || name == "pages" || name == "tasks");
      if (!keep && !metadata_kind(path)) continue;
    }

    TreeEntry entry;
    entry.path = path;
    entry.dir = meta->type == FileType::Folder;
    entry.size = entry.dir ? 0 : meta->size;
    entry.modified = modified_ms(*meta);
    if (text && meta->type == FileType::File && meta->links == 1) {
      // The root's volume serves only entries on the root's own device. A root device of 0 rules
      // that out, and volume_of is asked instead.
      if (!volume && root.device != 0 && meta->device == root.device) volume = root.volume;
      if (!volume) {
        auto v = detail::volume_of(dir, meta->device);
        if (!v) return fail(v.error());
        volume = *v;
      }
      // Filled in before file_id_text receives the metadata; the id must equal the one read_text
      // gives for the same file.
      meta->volume = *volume;
      entry.file_id = file_id_text(*meta);
    }
    out.entries.push_back(std::move(entry));
  }
  return out;
}

Result<std::vector<std::string>> engine_ignore_list(const FolderRoot& root) {
  // Unity is tried first, so it wins when both markers exist. A failure here, whatever its cause,
  // only means that the search goes on.
  if (auto settings = open_beneath(root, "ProjectSettings"); settings) {
    auto version = detail::stat_at(settings->get(), "ProjectVersion.txt");
    if (version && version->type == FileType::File && !version->mount_root) return unity_list();
  }
  auto reader = detail::DirReader::open(root.handle.get());
  if (!reader) return fail(reader.error());
  while (true) {
    auto next = reader->next();
    if (!next) return fail(next.error());
    if (!*next) break;
    std::string_view name = (*next)->name;
    if (!valid_utf8(name)) continue;
    // The last dot counts: "Game.UProject" yields "UProject" and matches without regard to case.
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || !equal_ascii_folded(name.substr(dot + 1), "uproject")) continue;
    FileType type = listed_type((*next)->type);
    // Without this lookup an unlisted type would stay Other, and a folder named like a project
    // file would pass the test below.
    if ((*next)->type == DT_UNKNOWN) {
      auto meta = detail::stat_at(root.handle.get(), name);
      if (!meta) continue;
      type = meta->type;
    }
    if (type != FileType::Folder && type != FileType::Link) return unreal_list();
  }
  return std::vector<std::string>{};
}

Result<std::vector<TreeEntry>> list_directory(const FolderRoot& root, std::string_view folder) {
  auto walked = walk_tree(root, folder, WalkOptions{{}, ScanMode::List});
  if (!walked) return fail(walked.error());
  std::vector<TreeEntry>& entries = walked->entries;
  // NFC keys are computed once per entry rather than in each comparison; the entries keep their
  // own bytes.
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const TreeEntry& e : entries) keys.push_back(to_nfc(e.path));
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (entries[a].dir != entries[b].dir) return entries[a].dir;
    if (int c = keys[a].compare(keys[b]); c != 0) return c < 0;
    // std::sort is not stable, so the listing position settles ties, as between two spellings of
    // one name with equal NFC forms.
    return a < b;
  });
  std::vector<TreeEntry> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  return sorted;
}

Result<bool> can_create(const FolderRoot& root, std::string_view path) {
  // The extension is judged before the path, so a bad path ending in .txt reports Unsupported, not
  // BadPath.
  std::string ext = extension_of(path);
  if (ext != "md" && ext != "markdown") return fail(FolderError::unsupported());
  return can_create_at(root, path);
}

Result<bool> can_create_at(const FolderRoot& root, std::string_view path) {
  if (!valid_relative_path(path)) return fail(FolderError::bad_path());
  auto [folder, name] = parent_and_name(path);
  auto dir = open_beneath(root, folder, {.exact = true});
  if (!dir) {
    // A missing parent counts as free: "new/page.md" gives true before "new" exists, and nothing
    // is created here.
    if (dir.error().is_not_found()) return true;
    return fail(dir.error());
  }
  auto meta = detail::stat_at(dir->get(), name);
  // An entry of any type takes the name, a folder included.
  if (meta) return false;
  if (meta.error().is_not_found()) return true;
  return fail(meta.error());
}

Status make_directory(const FolderRoot& root, std::string_view path) {
  if (!valid_relative_path(path)) return fail(FolderError::bad_path());
  auto [folder, name] = parent_and_name(path);
  auto dir = open_beneath(root, folder);
  if (!dir) return fail(dir.error());
  detail::NameBuf buf;
  if (!buf.set(name)) return fail(FolderError::bad_path());
  // The process umask reduces 0777. An existing entry makes the call fail with EEXIST, so nothing
  // is replaced.
  if (::mkdirat(dir->get(), buf.text, 0777) != 0) return fail(FolderError::last_os_error());
  // The folder exists by now, so an error from here does not mean that nothing was created.
  return detail::sync_dir(dir->get());
}

Result<std::string> resolve_for_show(const FolderRoot& root, std::string_view path) {
  if (!valid_relative_path(path)) return fail(FolderError::bad_path());
  auto [folder, name] = parent_and_name(path);
  auto dir = open_beneath(root, folder);
  if (!dir) return fail(dir.error());
  auto meta = detail::stat_at(dir->get(), name);
  if (!meta) return fail(meta.error());
  Fd target;
  if (meta->type == FileType::Folder) {
    auto opened = open_beneath(root, path);
    if (!opened) return fail(opened.error());
    target = std::move(*opened);
  } else {
    auto opened = detail::open_file_in(&root, dir->get(), name);
    if (!opened) return fail(opened.error());
    target = std::move(opened->fd);
  }
  // The path the system reports for the object actually opened.
  auto canonical = detail::fd_path(target.get());
  if (!canonical) return fail(canonical.error());
  const std::string& base = root.path;
  // The character after the base must be a slash: with root "/u/n", "/u/n/x" passes and "/u/nb/x"
  // does not. A root of "/" already ends in one. The size test shuts out the root itself and keeps
  // the index in range.
  bool inside = canonical->size() > base.size() && canonical->starts_with(base) &&
                ((*canonical)[base.size()] == '/' || base.ends_with('/'));
  if (!inside) return fail(FolderError::bad_path());
  return *canonical;
}

std::string folder_name(const FolderRoot& root) {
  std::string_view path = root.path;
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  // For "/" the slash is at 0 and nothing follows it, so the name is empty.
  std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty()) return {};
  return detail::replace_ill_formed(last);
}

}  // namespace storage
