#pragma once
// The `local` command: the entry from the page, the locking rules, one branch per kind, and the
// operations of opening and closing folders, exports, the tree listing, reads and `show`.
//
// Entry points:
//   open_local_state   start-up: the device database and the registered `files::Local`
//   local              the asynchronous command (decoded argument in, settles the page's call)
//   make_local         the same state for a data folder and a host of one's own (driver, tests)
//   run_local_blocking one command on the calling thread, with the locking rules
#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folder/storage/error.h"
#include "folder/storage/read.h"
#include "folder/storage/root.h"
#include "native/files/command.h"
#include "native/files/state.h"

namespace journal {
class LogSync;
}  // namespace journal

namespace desktop {
class App;
struct Invoke;
}  // namespace desktop

namespace files {

using Answer = storage::Result<nlohmann::json>;

inline constexpr std::size_t kTreeLimit = 250'000;            // entries plus skipped paths
inline constexpr std::size_t kMetadataPathsLimit = 250'000;
inline constexpr std::size_t kChangedFilesLimit = 250'000;     // paths of one changedFiles
inline constexpr std::size_t kAddMediaChars = 90'000'000;     // base64 characters
inline constexpr std::size_t kSaveCopyChars = 350'000'000;
inline constexpr auto kExportLifetime = std::chrono::seconds(120);

// Opens the device database in the application's data folder and registers `Local` on the app,
// with the desktop's dialogs, opener and events.
std::expected<void, std::string> open_local_state(desktop::App& app);
// The state for the database `workspace.sqlite3` in `data_dir` (created with its parents).
std::expected<std::shared_ptr<Local>, std::string> make_local(const std::string& data_dir, Host host);

// The command: runs on the blocking pool and settles the call; a failed task answers "storage".
void local(desktop::Invoke& invoke, Command command);
// One command with the locking rules: the answer or the error text. With `handing`, a tree
// listing's answer leaves there what holds the folder's checks back until the caller has handed
// that answer over and lets it go.
std::expected<nlohmann::json, std::string> run_local_blocking(Local& local, const Command& command,
                                                              std::shared_ptr<void>* handing = nullptr);
// Once a command's answer is given: the copy of the device database's log into its file, when
// the log has grown long enough. A large store's answer would otherwise wait for that copy and
// the file's sync; a failed copy is left to the next command.
void copy_log_after(Local& local);
// One command with the lock held. With `log`, a store leaves there the sync of its commit, for
// the caller to run once the lock is let go.
Answer run_command(LocalState& state, const Host& host, const Command& command, journal::LogSync* log = nullptr);
// The folder check: the open folder's root when `id` names it and it still stands.
storage::Result<const storage::FolderRoot*> find_open_folder(const LocalState& state, std::string_view id);

// Opening and closing.
Answer pick(LocalState& state, const Host& host, const std::optional<std::string>& name);
Answer open_folder(LocalState& state, const Host& host, std::string_view id);
Answer activate_folder(LocalState& state, const Host& host, storage::FolderRoot root);
void close_folder(LocalState& state);
storage::Status forget(LocalState& state, std::string_view id);

// The whole open folder, listed without the lock.
Answer folder_tree(OpenFolder& open, std::size_t limit = kTreeLimit);
Answer metadata_paths(const storage::FolderRoot& root, bool pages, std::size_t limit = kMetadataPathsLimit);
nlohmann::json collect_read_many(const std::vector<std::string>& paths, std::vector<storage::ReadOutcome>&& results,
                                 bool fingerprints);
// The items of `collect_read_many` with each file's size in place of its text, the texts
// appended to `bytes` in their order.
nlohmann::json collect_read_held(const std::vector<std::string>& paths, std::vector<storage::ReadOutcome>&& results,
                                 std::string& bytes);
// The items of the paths whose file is not the one expected (another hash, absent where a hash
// is expected, present where none is, or unreadable), as `readMany` with `fingerprints` gives
// them, in path order; every file is read whole and hashed.
Answer changed_files(const storage::FolderRoot& root, const ChangedFilesArgs& args,
                     std::size_t limit = kChangedFilesLimit);

// Whether a dialog's answer is a local path the system calls take whole: absolute, no NUL.
bool local_path(const std::string& chosen);

// Exports.
Answer pick_export(Local& local, const std::string& name);
Answer save_copy(LocalState& state, const Host& host, const SaveCopyArgs& args);
void cancel_export(LocalState& state, std::string_view token);
// A streamed export: bytes added to the picked target in order, then the file put in place.
Answer append_export(LocalState& state, const Host& host, const ExportChunkArgs& args);
// A piece the page posted (desktop/pieces.h), `at` bytes into the file; a piece at another offset
// drops the target.
Answer append_export_piece(LocalState& state, const Host& host, std::string_view token, std::uint64_t at,
                           std::string_view bytes);
// The same with the locking rules: nothing when written, else the error code.
std::optional<std::string> post_export_piece(Local& local, std::string_view token, std::uint64_t at,
                                             std::string_view bytes);
Answer finish_export(LocalState& state, const Host& host, const ExportEndArgs& args);
storage::Result<bool> write_export_file(const std::string& path, std::string_view extension, std::string_view bytes);

// Opens a file of the folder with its default application, or shows it in the file manager.
storage::Status show(const storage::FolderRoot& root, const Host& host, std::string_view path, bool open);

}  // namespace files
