#include "folder/journal/apply.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>

#include "folder/fault.h"
#include "folder/journal/cache.h"
#include "folder/journal/db.h"
#include "folder/journal/recovery.h"
#include "folder/journal/text.h"
#include "folder/storage/policy.h"
#include "folder/storage/read.h"
#include "folder/storage/replace.h"

namespace journal {
namespace {

bool batched(const PendingWrite& w) {
  return !w.expected_hash && w.path.starts_with(".quillfen/pages/") && w.text && w.text->size() <= kBatchedBodyBytes;
}

std::size_t processors() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// One call's checks share what the first found, so a phased group of thousands of writes reads
// the marker once, not twice a write.
storage::MarkerCheck marker_check(const storage::FolderRoot& root, const std::optional<DraftIdentity>& identity) {
  if (!identity) return {};
  return [checks = std::make_shared<MarkerChecks>(root, *identity)]() { return (*checks)(); };
}

// The folders whose entries a write may change: its own folder, and for a new file every folder
// above it, since missing folders are created on the way.
void note_folders(const PendingWrite& w, std::set<std::string>& folders) {
  std::string_view path = w.path;
  auto slash = path.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  folders.emplace(folder);
  if (w.expected_hash) return;
  while (!folder.empty()) {
    auto up = folder.rfind('/');
    folder = up == std::string_view::npos ? std::string_view() : folder.substr(0, up);
    folders.emplace(folder);
  }
}

// Makes the renames and removals in these folders durable, once per folder for the whole
// commit. This must happen before the intent is cleared, or a crash after the clear can bring
// back old files, or no file, under names the journal no longer knows to repair; before it, the
// intent is still there and its replay writes them again.
Status sync_folders(const storage::FolderRoot& root, const std::set<std::string>& folders) {
  for (const auto& folder : folders) {
    auto fd = storage::open_beneath(root, folder);
    if (!fd) {
      if (fd.error().is_not_found()) continue;  // nothing was written there
      return std::unexpected(fd.error());
    }
    fault::hit("journal.sync_folder");
    if (::fsync(fd->get()) != 0) return std::unexpected(FolderError::last_os_error());
  }
  return {};
}

// A replay finishes writes that a stop cut short, and those writes may have left their
// temporary files and swap backups in the folders they touched. Now that every write of the
// intent is on disk they are removed: a backup only when it holds a text this intent replaced,
// which its history rows keep. What cannot be removed stays; it is hidden and harms nothing.
void remove_leftovers(Database& db, const storage::FolderRoot& root, const std::set<std::string>& folders) {
  std::unordered_set<std::string> replaced;
  auto rows = db.prepare("SELECT expected FROM pending_files WHERE vault=?1 AND expected IS NOT NULL");
  if (!rows) return;
  rows->bind(1, root.id);
  for (;;) {
    auto row = rows->step();
    if (!row || !*row) break;
    std::string_view expected = rows->text(0);
    replaced.emplace(expected.substr(0, expected.find('@')));
  }
  for (const auto& folder : folders) (void)storage::remove_leftovers(root, folder, replaced);
}

Result<std::optional<WrittenFile>> apply_media(const storage::FolderRoot& root, const PendingWrite& w, bool check,
                                               const std::optional<DraftIdentity>& identity) {
  if (!storage::valid_relative_path(w.path) || w.expected_hash || w.expected_id || !w.text) {
    return std::unexpected(bad_path());
  }
  auto bytes = decode_media(*w.text, kMaxMediaBytes);
  if (!bytes) return std::unexpected(bytes.error());
  std::string content = std::move(*bytes);
  if (check) {
    auto same = storage::same_content(root, w.path, content);
    if (!same) return std::unexpected(same.error());
    if (*same) return std::optional<WrittenFile>();
  }
  storage::WriteRequest request{w.path, std::nullopt, std::nullopt, std::move(content), true,
                                storage::FolderFlush::ByCaller};
  auto written = storage::write_atomic(root, request, marker_check(root, identity));
  if (!written) return std::unexpected(written.error());
  fault::hit("journal.after-file");
  return std::optional<WrittenFile>();
}

Result<std::optional<WrittenFile>> write_pending(const storage::FolderRoot& root, const PendingWrite& w,
                                                 const std::optional<DraftIdentity>& identity) {
  if (!storage::metadata_kind(w.path)) return std::unexpected(bad_path());
  storage::WriteRequest request{w.path, w.expected_hash, w.expected_id, w.text, false, storage::FolderFlush::ByCaller};
  auto written = storage::write_atomic(root, request, marker_check(root, identity));
  if (!written) return std::unexpected(written.error());
  fault::hit("journal.after-file");
  if (!*written) return std::optional<WrittenFile>();
  return WrittenFile{(*written)->file_id, (*written)->modified};
}

// A commit's own apply (not a replay) takes its writes in phases, all but the marker's: the
// identity check changes after it.
bool phased(const PendingWrite& w, bool check) { return !check && w.path != kMarkerPath; }

// What a phased write needs: its answer when it needs no write (a text already as sent, a
// deletion of nothing), or the write, with the checks and refusals apply_write makes first.
struct Planned {
  std::optional<WrittenFile> answer;
  std::optional<storage::WriteRequest> request;
};

Result<Planned> plan_write(const storage::FolderRoot& root, PendingWrite& w) {
  using storage::FolderFlush;
  if (is_journal_media_path(w.path)) {
    if (!storage::valid_relative_path(w.path) || w.expected_hash || w.expected_id || !w.text) {
      return std::unexpected(bad_path());
    }
    auto bytes = decode_media(*w.text, kMaxMediaBytes);
    if (!bytes) return std::unexpected(bytes.error());
    return Planned{{}, storage::WriteRequest{std::move(w.path), {}, {}, std::move(*bytes), true, FolderFlush::ByCaller}};
  }
  // A new file right after its commit: the commit has just found nothing at the path, and the
  // write refuses whatever stands there now, so no read comes first.
  if (w.expected_hash || w.expected_id || !w.text) {
    auto current = storage::read_text(root, w.path);
    if (!current) return std::unexpected(current.error());
    if (*current) {
      const auto& disk = **current;
      if (!w.expected_hash || *w.expected_hash != disk.hash || (w.expected_id && *w.expected_id != disk.file_id)) {
        return std::unexpected(conflict(w.path));
      }
      if (w.text && *w.text == disk.text) {
        if (!storage::is_text_path(w.path)) return Planned{};
        return Planned{WrittenFile{disk.file_id, disk.modified}, {}};
      }
    } else {
      if (w.expected_hash || w.expected_id) return std::unexpected(conflict(w.path));
      if (!w.text) return Planned{};
    }
  }
  if (!storage::metadata_kind(w.path)) return std::unexpected(bad_path());
  return Planned{{}, storage::WriteRequest{std::move(w.path), std::move(w.expected_hash), std::move(w.expected_id),
                                           std::move(w.text), false, FolderFlush::ByCaller}};
}

// Consecutive phased writes of one apply, written together once they hold this many bytes or
// when a write of another kind comes.
class PhasedWrites {
 public:
  PhasedWrites(const storage::FolderRoot& root, ApplySlots& slots) : root_(root), slots_(slots) {}
  Status add(PendingWrite w, std::size_t slot, const std::optional<DraftIdentity>& identity) {
    auto planned = plan_write(root_, w);
    if (!planned) {
      if (auto ok = flush(identity); !ok) return ok;
      return std::unexpected(planned.error());
    }
    if (!planned->request) {
      slots_[slot] = std::move(planned->answer);
      return {};
    }
    if (planned->request->content) bytes_ += planned->request->content->size();
    requests_.push_back(std::move(*planned->request));
    slots_at_.push_back(slot);
    if (bytes_ >= kPhasedBytes) return flush(identity);
    return {};
  }
  Status flush(const std::optional<DraftIdentity>& identity) {
    if (requests_.empty()) return {};
    auto done = storage::write_files(root_, requests_, marker_check(root_, identity), std::min(processors(), kMaxWorkers),
                                     [] { fault::hit("journal.after-file"); });
    for (std::size_t i = 0; i < done.written.size(); ++i) {
      if (const auto& w = done.written[i]) slots_[slots_at_[i]] = WrittenFile{w->file_id, w->modified};
    }
    requests_.clear();
    slots_at_.clear();
    bytes_ = 0;
    return done.status;
  }

 private:
  const storage::FolderRoot& root_;
  ApplySlots& slots_;
  std::vector<storage::WriteRequest> requests_;
  std::vector<std::size_t> slots_at_;
  std::size_t bytes_ = 0;
};

}  // namespace

Result<std::string> decode_media(std::string_view text, std::size_t allowance) {
  std::size_t longest = 4 * ((allowance + 2) / 3);
  if (text.size() > longest) return std::unexpected(too_large());
  auto bytes = decode_base64(text);
  if (!bytes) return std::unexpected(unsupported());
  if (bytes->size() > allowance) return std::unexpected(too_large());
  return std::move(*bytes);
}

Result<std::optional<WrittenFile>> apply_write(const storage::FolderRoot& root, const PendingWrite& w, bool check,
                                               const std::optional<DraftIdentity>& identity) {
  if (is_journal_media_path(w.path)) return apply_media(root, w, check, identity);

  // A new file right after its commit: the commit has just found nothing at the path, and
  // write_atomic refuses whatever stands there now, so no read comes first.
  if (!check && !w.expected_hash && !w.expected_id && w.text) return write_pending(root, w, identity);

  auto current = storage::read_text(root, w.path);
  if (!current) return std::unexpected(current.error());
  auto unchanged = [&]() -> std::optional<WrittenFile> {
    if (!storage::is_text_path(w.path)) return std::nullopt;
    return WrittenFile{(*current)->file_id, (*current)->modified};
  };
  if (*current) {
    const auto& disk = **current;
    if (check && w.text && *w.text == disk.text) return unchanged();
    if (!w.expected_hash || *w.expected_hash != disk.hash || (w.expected_id && *w.expected_id != disk.file_id)) {
      return std::unexpected(conflict(w.path));
    }
    if (w.text && *w.text == disk.text) return unchanged();
  } else {
    if (!w.text && check) return std::optional<WrittenFile>();
    if (w.expected_hash || w.expected_id) return std::unexpected(conflict(w.path));
    if (!w.text) return std::optional<WrittenFile>();
  }

  return write_pending(root, w, identity);
}

Status apply_writes_parallel(const storage::FolderRoot& root, const std::vector<PendingWrite>& batch, bool check,
                             const std::optional<DraftIdentity>& identity) {
  if (batch.empty()) return {};
  std::size_t threads = std::min(processors(), kMaxWorkers);
  if (batch.size() <= 7 || threads == 1) {
    for (const auto& w : batch) {
      if (auto done = apply_write(root, w, check, identity); !done) return std::unexpected(done.error());
    }
    return {};
  }
  std::size_t chunk = (batch.size() + threads - 1) / threads;
  std::size_t chunks = (batch.size() + chunk - 1) / chunk;
  std::vector<Status> outcomes(chunks);
  {
    std::vector<std::jthread> workers;
    workers.reserve(chunks);
    for (std::size_t c = 0; c < chunks; ++c) {
      std::size_t begin = c * chunk;
      std::size_t end = std::min(batch.size(), begin + chunk);
      auto work = [&, c, begin, end]() {
        try {
          for (std::size_t i = begin; i < end; ++i) {
            if (auto done = apply_write(root, batch[i], check, identity); !done) {
              outcomes[c] = std::unexpected(done.error());
              return;
            }
          }
        } catch (...) {
          outcomes[c] = std::unexpected(unavailable());
        }
      };
      try {
        workers.emplace_back(work);
      } catch (const std::system_error& e) {
        // The workers already started finish their chunks before this returns.
        outcomes[c] = std::unexpected(FolderError::io(e.code().value()));
        chunks = c + 1;
        break;
      }
    }
  }
  for (std::size_t c = 0; c < chunks; ++c) {
    if (!outcomes[c]) return outcomes[c];
  }
  return {};
}

Result<ApplySlots> apply_pending(Database& db, const storage::FolderRoot& root, bool check) {
  if (auto ok = storage::verify_root(root); !ok) return std::unexpected(ok.error());
  return detail::in_transaction(db, "BEGIN IMMEDIATE", [&]() -> Result<ApplySlots> {
    auto identity = pending_cache_identity(db, root);
    if (!identity) return std::unexpected(identity.error());

    {
      auto whole = db.prepare(
          "SELECT p.files = (SELECT count(*) FROM pending_files f WHERE f.vault=p.vault"
          "                  AND f.ordinal BETWEEN 0 AND p.files - 1)"
          " AND p.edits = (SELECT count(*) FROM pending_edits e WHERE e.vault=p.vault"
          "                  AND e.ordinal BETWEEN 0 AND p.edits - 1)"
          " AND p.files = (SELECT count(*) FROM pending_files f WHERE f.vault=p.vault)"
          " AND p.edits = (SELECT count(*) FROM pending_edits e WHERE e.vault=p.vault)"
          " FROM pending p WHERE p.vault=?1");
      if (!whole) return std::unexpected(storage_error(whole.error()));
      whole->bind(1, root.id);
      auto row = whole->step();
      if (!row) return std::unexpected(storage_error(row.error()));
      if (!*row) return std::unexpected(storage_error(SqlError{SQLITE_NOTFOUND, "no pending commit"}));
      if (whole->integer(0) != 1) return std::unexpected(unavailable());
    }

    if (check) {
      if (auto ok = check_pending_writes(db, root, kMediaBudgetBytes); !ok) return std::unexpected(ok.error());
    }

    ApplySlots slots;
    PhasedWrites phases(root, slots);
    std::vector<PendingWrite> batch;
    std::set<std::string> folders;
    {
      auto rows = db.prepare(
          "SELECT ordinal, path, expected, body FROM pending_files WHERE vault=?1 ORDER BY ordinal");
      if (!rows) return std::unexpected(storage_error(rows.error()));
      rows->bind(1, root.id);
      for (;;) {
        auto row = rows->step();
        if (!row) return std::unexpected(storage_error(row.error()));
        if (!*row) break;
        PendingWrite w = pending_write_of(*rows);
        note_folders(w, folders);
        slots.emplace_back();
        if (phased(w, check)) {
          if (auto ok = phases.add(std::move(w), slots.size() - 1, *identity); !ok) return std::unexpected(ok.error());
          continue;
        }
        if (auto ok = phases.flush(*identity); !ok) return std::unexpected(ok.error());
        if (batched(w)) {
          batch.push_back(std::move(w));
          if (batch.size() == kBatchSize) {
            if (auto ok = apply_writes_parallel(root, batch, check, *identity); !ok) return std::unexpected(ok.error());
            batch.clear();
          }
          continue;
        }
        if (auto ok = apply_writes_parallel(root, batch, check, *identity); !ok) return std::unexpected(ok.error());
        batch.clear();
        auto slot = apply_write(root, w, check, *identity);
        if (!slot) return std::unexpected(slot.error());
        slots.back() = std::move(*slot);
        if (w.path == kMarkerPath && *identity) {
          (*identity)->initial = false;
          if (auto ok = read_project_marker(**identity, root); !ok) return std::unexpected(ok.error());
        }
      }
    }
    if (auto ok = phases.flush(*identity); !ok) return std::unexpected(ok.error());
    if (auto ok = apply_writes_parallel(root, batch, check, *identity); !ok) return std::unexpected(ok.error());
    batch.clear();

    if (auto ok = storage::verify_root(root); !ok) return std::unexpected(ok.error());
    if (check) remove_leftovers(db, root, folders);
    if (auto ok = sync_folders(root, folders); !ok) return std::unexpected(ok.error());

    {
      auto edits = db.prepare("SELECT key, value FROM pending_edits WHERE vault=?1 ORDER BY ordinal");
      if (!edits) return std::unexpected(storage_error(edits.error()));
      edits->bind(1, root.id);
      for (;;) {
        auto row = edits->step();
        if (!row) return std::unexpected(storage_error(row.error()));
        if (!*row) break;
        CacheChange change{std::string(edits->text(0)), edits->optional_text(1)};
        if (auto ok = cache_write(db, change); !ok) return std::unexpected(ok.error());
      }
    }
    {
      auto clear = db.prepare("DELETE FROM pending WHERE vault=?1");
      if (!clear) return std::unexpected(storage_error(clear.error()));
      clear->bind(1, root.id);
      if (auto ok = clear->run(); !ok) return std::unexpected(storage_error(ok.error()));
    }
    if (*identity) {
      if (auto ok = read_project_marker(**identity, root); !ok) return std::unexpected(ok.error());
    }
    fault::hit("journal.before-clear");
    return slots;
  });
}

}  // namespace journal
