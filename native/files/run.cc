// The locking rules of the `local` command and one branch per kind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "folder/storage/uuid.h"
#include "native/files/answer.h"
#include "native/files/local.h"
#include "native/files/text.h"

namespace files {

using nlohmann::json;
using storage::FolderError;

void copy_log_after(Local& local) {
  auto state = local.lock();
  if (state && (*state)->db.log_copy_due()) (void)(*state)->db.copy_log();
}

std::expected<json, std::string> run_local_blocking(Local& local, const Command& command,
                                                    std::shared_ptr<void>* handing) {
  const Kind kind = kind_of(command);
  if (kind == Kind::PickExport) {
    auto answer = pick_export(local, body<Kind::PickExport>(command).name);
    if (!answer) return std::unexpected(error_code(answer.error()));
    return std::move(*answer);
  }
  if (kind != Kind::Tree && kind != Kind::ChangedFiles) {
    journal::LogSync log;
    json answer;
    {
      auto state = local.lock();
      if (!state) return std::unexpected("storage");
      auto done = run_command(**state, local.host(), command, &log);
      if (!done) return std::unexpected(error_code(done.error()));
      answer = std::move(*done);
    }
    // A store answers once its changes are on disk, but its commit's sync runs here: the
    // commands waiting for the lock (an agent's next read) need not wait for the disk as well.
    if (auto synced = log.run(); !synced) return std::unexpected(error_code(synced.error()));
    return answer;
  }
  std::shared_ptr<OpenFolder> listing;
  {
    auto state = local.lock();
    if (!state) return std::unexpected("storage");
    const auto& id = kind == Kind::Tree ? body<Kind::Tree>(command).id : body<Kind::ChangedFiles>(command).id;
    if (!(*state)->open) return std::unexpected(error_code(FolderError::unavailable()));
    if ((*state)->open->root.id != id) return std::unexpected(error_code(FolderError::bad_path()));
    listing = (*state)->open;
  }
  // The listing and the hashing of many files run without the lock, so a long one does not
  // hold up saving. The hashing starts once the folder's listings under way have ended.
  std::optional<Listings::Running> running;
  if (kind == Kind::Tree) {
    running.emplace(listing->listings);
  } else {
    listing->listings.wait_none();
  }
  if (auto verified = storage::verify_root(listing->root); !verified) {
    return std::unexpected(error_code(verified.error()));
  }
  auto answer = kind == Kind::Tree ? folder_tree(*listing) : changed_files(listing->root, body<Kind::ChangedFiles>(command));
  if (!answer) return std::unexpected(error_code(answer.error()));
  // Taken before the walk's guard goes, so that no check starts between the two.
  if (running && handing) {
    *handing = std::shared_ptr<Listings::Answering>(new Listings::Answering(listing->listings),
                                                    [listing](Listings::Answering* answering) { delete answering; });
  }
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

namespace {

// What an item of a read carries of its file: its text, its fingerprint alone, or its size with
// its bytes held for the page.
enum class ItemForm { text, fingerprint, held };

json read_many_item(const std::string& path, storage::ReadOutcome&& result, ItemForm form, std::string* held = nullptr) {
  json::object_t item;
  if (!result) {
    // An item carries its code alone: a loader compares it, no view names the detail.
    FolderError error = std::move(result.error());
    if (error.kind == storage::ErrorKind::Unsupported) error.detail.clear();
    item.emplace("error", error_code(error));
    item.emplace("file", nullptr);
  } else if (!*result) {
    item.emplace("file", nullptr);
  } else if (form == ItemForm::text) {
    item.emplace("file", file_read_json(std::move(**result)));
  } else {
    json::object_t file;
    file.emplace("fileId", std::move((*result)->file_id));
    file.emplace("hash", std::move((*result)->hash));
    if (form == ItemForm::held) {
      file.emplace("modified", (*result)->modified);
      file.emplace("size", (*result)->text.size());
      held->append((*result)->text);
    }
    item.emplace("file", std::move(file));
  }
  item.emplace_hint(item.end(), "path", path);
  return json(std::move(item));
}

}  // namespace

json collect_read_many(const std::vector<std::string>& paths, std::vector<storage::ReadOutcome>&& results,
                       bool fingerprints) {
  json out = json::array();
  const std::size_t n = std::min(paths.size(), results.size());
  out.get_ref<json::array_t&>().reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(read_many_item(paths[i], std::move(results[i]), fingerprints ? ItemForm::fingerprint : ItemForm::text));
  }
  return out;
}

json collect_read_held(const std::vector<std::string>& paths, std::vector<storage::ReadOutcome>&& results,
                       std::string& bytes) {
  json out = json::array();
  const std::size_t n = std::min(paths.size(), results.size());
  std::size_t size = 0;
  for (std::size_t i = 0; i < n; ++i) size += results[i] && *results[i] ? (*results[i])->text.size() : 0;
  bytes.reserve(size);
  for (std::size_t i = 0; i < n; ++i) out.push_back(read_many_item(paths[i], std::move(results[i]), ItemForm::held, &bytes));
  return out;
}


namespace {

using Lines = std::vector<std::pair<std::string_view, std::string_view>>;

// The lines of a `byHash` or `byIdentity` text as (path, value) pairs: each line a path, a tab
// and a value, ended by a line feed. At most `limit` lines.
storage::Result<Lines> split_lines(std::string_view rest, const char* field, std::size_t limit) {
  Lines out;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    const std::size_t tab = line.find('\t');
    if (end == std::string_view::npos || tab == 0 || tab == std::string_view::npos || tab + 1 == line.size() ||
        line.find('\t', tab + 1) != std::string_view::npos) {
      return std::unexpected(FolderError::unsupported(field));
    }
    if (out.size() >= limit) return std::unexpected(FolderError::too_large());
    out.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    rest.remove_prefix(end + 1);
  }
  return out;
}

// The request with its lines taken into the lists: the `byHash` lines before the listed paths,
// the `byIdentity` lines after them, so every path keeps its place in the caller's order.
storage::Result<ChangedFilesArgs> with_lines(const ChangedFilesArgs& args, std::size_t limit) {
  auto hashed = args.by_hash ? split_lines(*args.by_hash, "byHash", limit) : storage::Result<Lines>(Lines{});
  if (!hashed) return std::unexpected(hashed.error());
  auto known = args.by_identity ? split_lines(*args.by_identity, "byIdentity", limit) : storage::Result<Lines>(Lines{});
  if (!known) return std::unexpected(known.error());
  const std::size_t n = hashed->size() + args.paths.size() + known->size();
  if (n > limit) return std::unexpected(FolderError::too_large());
  ChangedFilesArgs out{args.id, {}, {}, {}, std::nullopt, std::nullopt};
  out.paths.reserve(n);
  out.hashes.reserve(n);
  for (const auto& [path, hash] : *hashed) {
    out.paths.emplace_back(path);
    out.hashes.emplace_back(std::string(hash));
  }
  out.paths.insert(out.paths.end(), args.paths.begin(), args.paths.end());
  out.hashes.insert(out.hashes.end(), args.hashes.begin(), args.hashes.end());
  for (const auto& [path, id] : *known) {
    out.paths.emplace_back(path);
    out.hashes.emplace_back();
  }
  if (!args.file_ids.empty() || !known->empty()) {
    out.file_ids.reserve(n);
    out.file_ids.resize(hashed->size());
    if (args.file_ids.empty()) out.file_ids.resize(hashed->size() + args.paths.size());
    else out.file_ids.insert(out.file_ids.end(), args.file_ids.begin(), args.file_ids.end());
    for (const auto& [path, id] : *known) out.file_ids.emplace_back(std::string(id));
  }
  return out;
}

}  // namespace

Answer changed_files(const storage::FolderRoot& root, const ChangedFilesArgs& request, std::size_t limit) {
  if (request.hashes.size() != request.paths.size()) return std::unexpected(FolderError::unsupported("hashes"));
  if (!request.file_ids.empty() && request.file_ids.size() != request.paths.size()) {
    return std::unexpected(FolderError::unsupported("fileIds"));
  }
  std::optional<ChangedFilesArgs> expanded;
  if (request.by_identity || request.by_hash) {
    auto lines = with_lines(request, limit);
    if (!lines) return std::unexpected(lines.error());
    expanded = std::move(*lines);
  }
  const ChangedFilesArgs& args = expanded ? *expanded : request;
  const std::size_t n = args.paths.size();
  if (n > limit) return std::unexpected(FolderError::too_large());
  json out = json::array();
  // A block at a time, so that the outcomes held stay few whatever the number of paths.
  constexpr std::size_t kBlock = 4096;
  std::vector<std::string> block;
  for (std::size_t at = 0; at < n; at += kBlock) {
    const std::size_t end = std::min(n, at + kBlock);
    block.assign(args.paths.begin() + static_cast<std::ptrdiff_t>(at), args.paths.begin() + static_cast<std::ptrdiff_t>(end));
    // Where an identity is given, only a file found without it needs its hash for the answer.
    const auto known = args.file_ids.empty() ? std::span<const std::optional<std::string>>()
                                             : std::span(args.file_ids).subspan(at, end - at);
    // Files unchanged since a read hashed them are answered from the memo, unopened.
    auto results = storage::fingerprint_many(root, block, known, &storage::shared_hash_memo());
    if (!results) return std::unexpected(results.error());
    for (std::size_t i = 0; i < results->size(); ++i) {
      auto& result = (*results)[i];
      const auto* id = args.file_ids.empty() || !args.file_ids[at + i] ? nullptr : &*args.file_ids[at + i];
      const auto& expected = args.hashes[at + i];
      const bool same = result && (id ? *result && (*result)->file_id == *id
                                      : *result ? expected && (*result)->hash == *expected : !expected);
      if (!same) out.push_back(read_many_item(block[i], std::move(result), ItemForm::fingerprint));
    }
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

namespace {

// What every handler may use: the state behind the lock and the platform around it.
struct Context {
  LocalState& state;
  const Host& host;
  // Where a store leaves the sync of its commit, when the caller runs it after the lock.
  journal::LogSync* log = nullptr;
  journal::Database& db() { return state.db; }
};

// The one check of the kinds that name the open folder: it must be the folder `id` names and
// still be the folder that was opened; then `work` runs on it.
template <class Work>
Answer with_open_folder(Context& c, const std::string& id, Work work) {
  auto root = find_open_folder(c.state, id);
  if (!root) return std::unexpected(root.error());
  return work(**root);
}

template <Kind K>
using Body = std::variant_alternative_t<static_cast<std::size_t>(K), Command>;

// One handler per kind, each defined below; a kind of the list without one fails to link.
template <Kind K>
Answer run(Context& c, const Body<K>& a);

template <>
Answer run<Kind::Recent>(Context& c, const NoFields&) {
  auto grants = journal::recent_grants(c.db());
  if (!grants) return std::unexpected(grants.error());
  return recent_json(*grants);
}
template <>
Answer run<Kind::Pick>(Context& c, const PickArgs& a) { return pick(c.state, c.host, a.name); }
template <>
Answer run<Kind::Open>(Context& c, const IdArgs& a) { return open_folder(c.state, c.host, a.id); }
template <>
Answer run<Kind::Close>(Context& c, const NoFields&) {
  close_folder(c.state);
  return json(nullptr);
}
template <>
Answer run<Kind::Forget>(Context& c, const IdArgs& a) { return nothing(forget(c.state, a.id)); }
template <>
Answer run<Kind::SaveCopy>(Context& c, const SaveCopyArgs& a) { return save_copy(c.state, c.host, a); }
// Runs without the lock (run_local_blocking); never reaches the table.
template <>
Answer run<Kind::PickExport>(Context&, const NameArgs&) { return std::unexpected(FolderError::unsupported()); }
template <>
Answer run<Kind::CancelExport>(Context& c, const TokenArgs& a) {
  cancel_export(c.state, a.token);
  return json(nullptr);
}
template <>
Answer run<Kind::Cache>(Context& c, const KeyArgs& a) {
  auto value = journal::cache_get(c.db(), a.key);
  if (!value) return std::unexpected(value.error());
  return nullable(*value);
}
template <>
Answer run<Kind::CacheMany>(Context& c, const KeysArgs& a) {
  auto values = journal::cache_get_many(c.db(), a.keys);
  if (!values) return std::unexpected(values.error());
  json out = json::array();
  for (const auto& v : *values) out.push_back(nullable(v));
  return out;
}
template <>
Answer run<Kind::CacheKeys>(Context& c, const PrefixArgs& a) {
  auto keys = journal::cache_keys(c.db(), a.prefix);
  if (!keys) return std::unexpected(keys.error());
  return json(*keys);
}
template <>
Answer run<Kind::Store>(Context& c, const ChangesArgs& a) {
  if (!c.log) return nothing(journal::cache_store(c.db(), a.changes));
  auto stored = journal::cache_store_unsynced(c.db(), a.changes);
  if (!stored) return std::unexpected(stored.error());
  *c.log = std::move(*stored);
  return json(nullptr);
}
template <>
Answer run<Kind::List>(Context& c, const IdPathArgs& a) {
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) -> Answer {
    auto entries = storage::list_directory(root, a.path);
    if (!entries) return std::unexpected(entries.error());
    return tree_entries_json(std::move(*entries));
  });
}
// Lists without the lock (run_local_blocking); never reaches the table.
template <>
Answer run<Kind::Tree>(Context&, const IdArgs&) { return std::unexpected(FolderError::unavailable()); }
// Hashes without the lock (run_local_blocking); never reaches the table.
template <>
Answer run<Kind::ChangedFiles>(Context&, const ChangedFilesArgs&) { return std::unexpected(FolderError::unavailable()); }
template <>
Answer run<Kind::MetadataPaths>(Context& c, const MetadataPathsArgs& a) {
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) { return metadata_paths(root, a.pages); });
}

Answer read_json(storage::Result<std::optional<storage::FileRead>> file) {
  if (!file) return std::unexpected(file.error());
  return optional_file_read_json(std::move(*file));
}
template <>
Answer run<Kind::Read>(Context& c, const IdPathArgs& a) {
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) {
    return read_json(storage::read_text(root, a.path));
  });
}
template <>
Answer run<Kind::ReadCanvas>(Context& c, const IdPathArgs& a) {
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) {
    return read_json(storage::read_canvas(root, a.path));
  });
}
template <>
Answer run<Kind::CanCreate>(Context& c, const IdPathArgs& a) {
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) -> Answer {
    auto can = storage::can_create(root, a.path);
    if (!can) return std::unexpected(can.error());
    return json(*can);
  });
}
template <>
Answer run<Kind::ReadMany>(Context& c, const ReadManyArgs& a) {
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) -> Answer {
    auto results = storage::read_many(root, a.paths);
    if (!results) return std::unexpected(results.error());
    return collect_read_many(a.paths, std::move(*results), a.fingerprints);
  });
}
// Files read as readMany reads them, their bytes held for the page to fetch once under a fresh
// ticket rather than carried in the answer as texts; a fetch reads nothing, so the ticket opens
// only what this request read.
template <>
Answer run<Kind::ReadHeld>(Context& c, const IdPathsArgs& a) {
  if (!c.host.hold) return std::unexpected(FolderError::unsupported());
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) -> Answer {
    auto results = storage::read_many(root, a.paths);
    if (!results) return std::unexpected(results.error());
    std::string bytes;
    json items = collect_read_held(a.paths, std::move(*results), bytes);
    std::string ticket = storage::new_uuid();
    if (!c.host.hold(ticket, std::move(bytes))) return std::unexpected(FolderError::too_large());
    return json{{"items", std::move(items)}, {"ticket", std::move(ticket)}};
  });
}
template <>
Answer run<Kind::Commit>(Context& c, const CommitArgs& a) {
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) -> Answer {
    auto result = journal::commit(c.db(), root, a.commit);
    if (!result) return std::unexpected(result.error());
    return commit_result_json(*result);
  });
}
template <>
Answer run<Kind::Directory>(Context& c, const IdPathArgs& a) {
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) {
    return nothing(storage::make_directory(root, a.path));
  });
}
template <>
Answer run<Kind::History>(Context& c, const IdPathArgs& a) {
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) -> Answer {
    auto entries = journal::history_list(c.db(), root.id, a.path);
    if (!entries) return std::unexpected(entries.error());
    return history_json(*entries);
  });
}
template <>
Answer run<Kind::Remember>(Context& c, const RememberArgs& a) {
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) {
    return nothing(journal::remember(c.db(), root.id, a.path, a.text));
  });
}
template <>
Answer run<Kind::Recover>(Context& c, const IdArgs& a) {
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) -> Answer {
    auto draft = journal::recover(c.db(), root);
    if (!draft) return std::unexpected(draft.error());
    return *draft ? draft_json(**draft) : json(nullptr);
  });
}
template <>
Answer run<Kind::Archive>(Context& c, const ArchiveArgs& a) {
  // Texts kept for page history are whole: only a commit takes patches.
  if (a.cached && std::ranges::any_of(*a.cached, [](const journal::Write& w) { return w.patch.has_value(); })) {
    return std::unexpected(storage::FolderError::unsupported("patch"));
  }
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) {
    return nothing(journal::archive_pending(c.db(), root, a.identity, a.clear, a.cached));
  });
}
template <>
Answer run<Kind::RestoreCache>(Context& c, const RestoreCacheArgs& a) {
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) {
    return nothing(journal::restore_cache(c.db(), root, a.identity, a.changes));
  });
}

// A media file's bytes as base64, or with `digest` only its size and SHA-256.
Answer media_json(Context& c, const IdPathArgs& a, bool digest) {
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) -> Answer {
    auto bytes = storage::read_media(root, a.path);
    if (!bytes) return std::unexpected(bytes.error());
    if (digest) return json{{"size", bytes->size()}, {"digest", storage::sha256_hex(*bytes)}};
    return json(journal::encode_base64(*bytes));
  });
}
template <>
Answer run<Kind::Media>(Context& c, const IdPathArgs& a) { return media_json(c, a, false); }
template <>
Answer run<Kind::MediaDigest>(Context& c, const IdPathArgs& a) { return media_json(c, a, true); }
template <>
Answer run<Kind::AddMedia>(Context& c, const AddMediaArgs& a) {
  // The data is checked before the folder: a body too large or not base64 says so first.
  std::optional<std::string> bytes;
  if (auto decoded = decoded_media(a.data, bytes); !decoded) return std::unexpected(decoded.error());
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) {
    return nothing(storage::create_media_file(root, a.path, *bytes));
  });
}
template <>
Answer run<Kind::Show>(Context& c, const ShowArgs& a) {
  return with_open_folder(c, a.id, [&](const storage::FolderRoot& root) {
    return nothing(show(root, c.host, a.path, a.open));
  });
}

template <>
Answer run<Kind::AppendExport>(Context& c, const ExportChunkArgs& a) { return append_export(c.state, c.host, a); }
template <>
Answer run<Kind::FinishExport>(Context& c, const ExportEndArgs& a) { return finish_export(c.state, c.host, a); }

using Handler = Answer (*)(Context&, const Command&);
#define QUILLFEN_KIND_HANDLER(name, tag, type)                 \
  [](Context& c, const Command& command) {                     \
    return run<Kind::name>(c, body<Kind::name>(command));        \
  },
constexpr std::array<Handler, kKinds> kHandlers = {QUILLFEN_LOCAL_KINDS(QUILLFEN_KIND_HANDLER)};
#undef QUILLFEN_KIND_HANDLER

}  // namespace

Answer run_command(LocalState& state, const Host& host, const Command& command, journal::LogSync* log) {
  fault::hit("files.locked");
  Context context{state, host, log};
  return kHandlers[command.index()](context, command);
}

}  // namespace files
