// The locking rules of the `local` command and one branch per kind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "folder/fault.h"
#include "folder/journal/cache.h"
#include "folder/journal/commit.h"
#include "folder/journal/grants.h"
#include "folder/journal/history.h"
#include "folder/journal/recovery.h"
#include "folder/journal/text.h"
#include "folder/storage/list.h"
#include "folder/storage/policy.h"
#include "folder/storage/read.h"
#include "folder/storage/replace.h"
#include "native/files/answer.h"
#include "native/files/local.h"
#include "native/files/text.h"

namespace files {

using nlohmann::json;
using storage::FolderError;

std::expected<json, std::string> run_local_blocking(Local& local, const Command& command) {
  const Kind kind = kind_of(command);
  if (kind == Kind::PickExport) {
    auto answer = pick_export(local, body<Kind::PickExport>(command).name);
    if (!answer) return std::unexpected(error_code(answer.error()));
    return std::move(*answer);
  }
  std::shared_ptr<OpenFolder> listing;
  {
    auto state = local.lock();
    if (!state) return std::unexpected("storage");
    if (kind != Kind::Tree) {
      auto answer = run_command(**state, local.host(), command);
      if (!answer) return std::unexpected(error_code(answer.error()));
      return std::move(*answer);
    }
    const auto& id = body<Kind::Tree>(command).id;
    if (!(*state)->open) return std::unexpected(error_code(FolderError::unavailable()));
    if ((*state)->open->root.id != id) return std::unexpected(error_code(FolderError::bad_path()));
    listing = (*state)->open;
  }
  // The listing runs without the lock, so a long one does not hold up saving.
  if (auto verified = storage::verify_root(listing->root); !verified) {
    return std::unexpected(error_code(verified.error()));
  }
  auto answer = folder_tree(*listing);
  if (!answer) return std::unexpected(error_code(answer.error()));
  return std::move(*answer);
}

storage::Result<const storage::FolderRoot*> find_open_folder(const LocalState& state, std::string_view id) {
  if (!state.open) return std::unexpected(FolderError::unavailable());
  const auto& root = state.open->root;
  if (root.id != id) return std::unexpected(FolderError::bad_path());
  if (auto verified = storage::verify_root(root); !verified) {
    if (verified.error().kind == storage::ErrorKind::Io) return std::unexpected(FolderError::unavailable());
    return std::unexpected(verified.error());
  }
  return &root;
}

Answer metadata_paths(const storage::FolderRoot& root, bool pages, std::size_t limit) {
  auto marker = storage::read_text(root, ".quillfen/project.json");
  if (!marker) return std::unexpected(marker.error());
  json out = json::array();
  if (!*marker) return out;
  out.push_back(".quillfen/project.json");
  auto folders = storage::list_directory(root, ".quillfen");
  if (!folders) return std::unexpected(folders.error());
  for (const auto& folder : *folders) {
    if (!folder.dir || (!pages && folder.path == ".quillfen/pages")) continue;
    auto files = storage::list_directory(root, folder.path);
    if (!files) return std::unexpected(files.error());
    for (const auto& file : *files) {
      if (file.dir) continue;
      if (out.size() >= limit) return std::unexpected(FolderError::too_large());
      out.push_back(file.path);
    }
  }
  return out;
}

json collect_read_many(const std::vector<std::string>& paths, std::vector<storage::ReadOutcome>&& results,
                       bool fingerprints) {
  json out = json::array();
  const std::size_t n = std::min(paths.size(), results.size());
  out.get_ref<json::array_t&>().reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto& result = results[i];
    json::object_t item;
    if (!result) {
      item.emplace("error", error_code(result.error()));
      item.emplace("file", nullptr);
    } else if (!*result) {
      item.emplace("file", nullptr);
    } else if (fingerprints) {
      json::object_t file;
      file.emplace("fileId", std::move((*result)->file_id));
      file.emplace("hash", std::move((*result)->hash));
      item.emplace("file", std::move(file));
    } else {
      item.emplace("file", file_read_json(std::move(**result)));
    }
    item.emplace_hint(item.end(), "path", paths[i]);
    out.push_back(json(std::move(item)));
  }
  return out;
}

namespace {

// Content that would make opening the file start a program, whatever its extension claims:
// scripts, executables of any common format, and desktop entries.
bool looks_runnable(std::string_view head) {
  if (head.starts_with("#!") || head.starts_with("\x7f" "ELF")) return true;
  // A PE executable: "MZ", and at the offset stored at 0x3C the signature "PE\0\0".
  if (head.starts_with("MZ") && head.size() >= 0x40) {
    std::uint32_t offset = 0;
    std::memcpy(&offset, head.data() + 0x3C, sizeof offset);
    if (offset <= head.size() - 4 && head.substr(offset, 4) == std::string_view("PE\0\0", 4)) return true;
  }
  std::size_t at = 0;
  if (head.starts_with("\xEF\xBB\xBF")) at = 3;
  // A desktop entry may begin with blank lines and comments.
  while (at < head.size()) {
    std::size_t end = head.find('\n', at);
    std::string_view line = head.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.empty() && line.front() != '#') return line == "[Desktop Entry]";
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

bool openable_kind(std::string_view path) {
  if (storage::is_text_path(path) || storage::is_media_path(path)) return true;
  static constexpr std::array<std::string_view, 7> kOthers = {"psd", "odt", "ods", "docx", "xlsx", "pptx", "canvas"};
  const std::string extension = storage::extension_of(path);
  return std::find(kOthers.begin(), kOthers.end(), extension) != kOthers.end();
}

// A regular file without any executable bit whose content starts no program.
bool safe_to_open(const std::string& absolute) {
  int fd = ::open(absolute.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
  if (ok) {
    char head[4096];
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    ok = n >= 0 && !looks_runnable(std::string_view(head, static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return ok;
}

storage::Status decoded_media(const std::string& data, std::optional<std::string>& out) {
  if (data.size() > kAddMediaChars) return std::unexpected(FolderError::too_large());
  out = journal::decode_base64(data);
  if (!out) return std::unexpected(FolderError::unsupported());
  return {};
}

template <class T>
Answer nothing(const storage::Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  return json(nullptr);
}

}  // namespace

storage::Status show(const storage::FolderRoot& root, const Host& host, std::string_view path, bool open) {
  auto absolute = storage::resolve_for_show(root, path);
  if (!absolute) return std::unexpected(absolute.error());
  if (!open) {
    if (!host.reveal_path || !host.reveal_path(*absolute)) return std::unexpected(FolderError::unsupported());
    return {};
  }
  if (!openable_kind(path) || !safe_to_open(*absolute)) return std::unexpected(FolderError::unsupported());
  if (!host.open_path || !host.open_path(*absolute)) return std::unexpected(FolderError::unsupported());
  return {};
}

Answer run_command(LocalState& state, const Host& host, const Command& command) {
  fault::hit("files.locked");
  auto& db = state.db;
  // The folder check of the kinds that name the open folder.
  auto folder = [&](const std::string& id) { return find_open_folder(state, id); };
  switch (kind_of(command)) {
    case Kind::Recent: {
      auto grants = journal::recent_grants(db);
      if (!grants) return std::unexpected(grants.error());
      return recent_json(*grants);
    }
    case Kind::Pick: return pick(state, host, body<Kind::Pick>(command).name);
    case Kind::Open: return open_folder(state, host, body<Kind::Open>(command).id);
    case Kind::Close: close_folder(state); return json(nullptr);
    case Kind::Forget: return nothing(forget(state, body<Kind::Forget>(command).id));
    case Kind::SaveCopy: return save_copy(state, host, body<Kind::SaveCopy>(command));
    case Kind::PickExport: return std::unexpected(FolderError::unsupported());
    case Kind::CancelExport: cancel_export(state, body<Kind::CancelExport>(command).token); return json(nullptr);
    case Kind::Cache: {
      auto value = journal::cache_get(db, body<Kind::Cache>(command).key);
      if (!value) return std::unexpected(value.error());
      return nullable(*value);
    }
    case Kind::CacheMany: {
      auto values = journal::cache_get_many(db, body<Kind::CacheMany>(command).keys);
      if (!values) return std::unexpected(values.error());
      json out = json::array();
      for (const auto& v : *values) out.push_back(nullable(v));
      return out;
    }
    case Kind::CacheKeys: {
      auto keys = journal::cache_keys(db, body<Kind::CacheKeys>(command).prefix);
      if (!keys) return std::unexpected(keys.error());
      return json(*keys);
    }
    case Kind::Store: return nothing(journal::cache_store(db, body<Kind::Store>(command).changes));
    case Kind::List: {
      const auto& a = body<Kind::List>(command);
      auto root = folder(a.id);
      if (!root) return std::unexpected(root.error());
      auto entries = storage::list_directory(**root, a.path);
      if (!entries) return std::unexpected(entries.error());
      return tree_entries_json(std::move(*entries));
    }
    case Kind::Tree: return std::unexpected(FolderError::unavailable());
    case Kind::MetadataPaths: {
      const auto& a = body<Kind::MetadataPaths>(command);
      auto root = folder(a.id);
      if (!root) return std::unexpected(root.error());
      return metadata_paths(**root, a.pages);
    }
    case Kind::Read:
    case Kind::ReadCanvas: {
      const auto& a = kind_of(command) == Kind::Read ? body<Kind::Read>(command) : body<Kind::ReadCanvas>(command);
      auto root = folder(a.id);
      if (!root) return std::unexpected(root.error());
      auto file = kind_of(command) == Kind::Read ? storage::read_text(**root, a.path) : storage::read_canvas(**root, a.path);
      if (!file) return std::unexpected(file.error());
      return optional_file_read_json(std::move(*file));
    }
    case Kind::CanCreate: {
      const auto& a = body<Kind::CanCreate>(command);
      auto root = folder(a.id);
      if (!root) return std::unexpected(root.error());
      auto can = storage::can_create(**root, a.path);
      if (!can) return std::unexpected(can.error());
      return json(*can);
    }
    case Kind::ReadMany: {
      const auto& a = body<Kind::ReadMany>(command);
      auto root = folder(a.id);
      if (!root) return std::unexpected(root.error());
      auto results = storage::read_many(**root, a.paths);
      if (!results) return std::unexpected(results.error());
      return collect_read_many(a.paths, std::move(*results), a.fingerprints);
    }
    case Kind::Commit: {
      const auto& a = body<Kind::Commit>(command);
      auto root = folder(a.id);
      if (!root) return std::unexpected(root.error());
      auto result = journal::commit(db, **root, a.commit);
      if (!result) return std::unexpected(result.error());
      return commit_result_json(*result);
    }
    case Kind::Directory: {
      const auto& a = body<Kind::Directory>(command);
      auto root = folder(a.id);
      if (!root) return std::unexpected(root.error());
      return nothing(storage::make_directory(**root, a.path));
    }
    case Kind::History: {
      const auto& a = body<Kind::History>(command);
      auto root = folder(a.id);
      if (!root) return std::unexpected(root.error());
      auto entries = journal::history_list(db, (*root)->id, a.path);
      if (!entries) return std::unexpected(entries.error());
      return history_json(*entries);
    }
    case Kind::Remember: {
      const auto& a = body<Kind::Remember>(command);
      auto root = folder(a.id);
      if (!root) return std::unexpected(root.error());
      return nothing(journal::remember(db, (*root)->id, a.path, a.text));
    }
    case Kind::Recover: {
      auto root = folder(body<Kind::Recover>(command).id);
      if (!root) return std::unexpected(root.error());
      auto draft = journal::recover(db, **root);
      if (!draft) return std::unexpected(draft.error());
      return *draft ? draft_json(**draft) : json(nullptr);
    }
    case Kind::Archive: {
      const auto& a = body<Kind::Archive>(command);
      auto root = folder(a.id);
      if (!root) return std::unexpected(root.error());
      return nothing(journal::archive_pending(db, **root, a.identity, a.clear, a.cached));
    }
    case Kind::RestoreCache: {
      const auto& a = body<Kind::RestoreCache>(command);
      auto root = folder(a.id);
      if (!root) return std::unexpected(root.error());
      return nothing(journal::restore_cache(db, **root, a.identity, a.changes));
    }
    case Kind::Media:
    case Kind::MediaDigest: {
      const bool digest = kind_of(command) == Kind::MediaDigest;
      const auto& a = digest ? body<Kind::MediaDigest>(command) : body<Kind::Media>(command);
      auto root = folder(a.id);
      if (!root) return std::unexpected(root.error());
      auto bytes = storage::read_media(**root, a.path);
      if (!bytes) return std::unexpected(bytes.error());
      if (digest) return json{{"size", bytes->size()}, {"digest", storage::sha256_hex(*bytes)}};
      return json(journal::encode_base64(*bytes));
    }
    case Kind::AddMedia: {
      const auto& a = body<Kind::AddMedia>(command);
      std::optional<std::string> bytes;
      if (auto decoded = decoded_media(a.data, bytes); !decoded) return std::unexpected(decoded.error());
      auto root = folder(a.id);
      if (!root) return std::unexpected(root.error());
      return nothing(storage::create_media_file(**root, a.path, *bytes));
    }
    case Kind::Show: {
      const auto& a = body<Kind::Show>(command);
      auto root = folder(a.id);
      if (!root) return std::unexpected(root.error());
      return nothing(show(**root, host, a.path, a.open));
    }
  }
  return std::unexpected(FolderError::unsupported());
}

}  // namespace files
