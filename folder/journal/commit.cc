/*
 * Applies a batch of file writes and cache edits so that a stop halfway can be replayed. Patches
 * are first turned into whole texts; then one transaction checks each write against the disk and
 * stores edits, bodies and replaced texts as the intent; last, the intent is applied to the
 * folder. One Recording passes through the checks of a commit, so a later write is judged against
 * the earlier ones. A refusal up to the end of the transaction leaves no intent, while a failed
 * apply leaves one that blocks the vault's next commit.
 */
#include "folder/journal/commit.h"

#include <nlohmann/json.hpp>

#include <cerrno>

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "folder/fault.h"
#include "folder/journal/apply.h"
#include "folder/journal/cache.h"
#include "folder/journal/db.h"
#include "folder/journal/history.h"
#include "folder/journal/pending.h"
#include "folder/journal/recovery.h"
#include "folder/journal/text.h"
#include "folder/storage/list.h"
#include "folder/storage/policy.h"
#include "folder/storage/read.h"
#include "folder/storage/uuid.h"

namespace journal {
namespace {

enum class SideFileText { Object, NotObject, NotJson };

// Whether a side file's text is JSON and an object at the top, without building the value.
SideFileText classify_side_file(std::string_view text) {
  // Values are reported in document order, so the first value event is the top one. For {"a":[1]}
  // that is start_object, and the later array and number change nothing. The handlers return true
  // so that an error further on is still found.
  struct Probe : nlohmann::json_sax<nlohmann::json> {
    bool first = true;
    bool object = false;
    bool take(bool is_object) {
      if (first) object = is_object;
      first = false;
      return true;
    }
    bool null() override { return take(false); }
    bool boolean(bool) override { return take(false); }
    bool number_integer(number_integer_t) override { return take(false); }
    bool number_unsigned(number_unsigned_t) override { return take(false); }
    bool number_float(number_float_t, const string_t&) override { return take(false); }
    bool string(string_t&) override { return take(false); }
    bool binary(binary_t&) override { return take(false); }
    bool start_object(std::size_t) override { return take(true); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return take(false); }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  } probe;
  // The last argument makes the parse strict: text after the top value is an error, so {} x is
  // NotJson and not Object.
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &probe, nlohmann::json::input_format_t::json, true);
  if (!ok) return SideFileText::NotJson;
  return probe.object ? SideFileText::Object : SideFileText::NotObject;
}

// Writes the row that marks the vault as having a pending commit, with a fresh id and the counts
// of its writes and edits. record_intent looks for this row before it accepts another commit.
Status insert_head(Database& db, std::string_view vault, std::size_t files, std::size_t edits) {
  auto stmt = db.prepare("INSERT INTO pending(vault, op, files, edits) VALUES(?1, ?2, ?3, ?4)");
  if (!stmt) return std::unexpected(storage_error(stmt.error()));
  stmt->bind(1, vault).bind(2, storage::new_uuid()).bind(3, static_cast<std::int64_t>(files))
      .bind(4, static_cast<std::int64_t>(edits));
  if (auto ok = stmt->run(); !ok) return std::unexpected(storage_error(ok.error()));
  return {};
}

// What one commit has learnt while recording its writes.
struct Recording {
  std::unordered_set<std::string> seen;  // the NFC forms of the paths written so far
  // Each folder prefix looked at so far: whether it is missing on disk (applying creates it).
  std::unordered_map<std::string, bool> missing;
  // The folders applying will create, as case key -> their NFC forms.
  std::unordered_map<std::string, std::unordered_set<std::string>> created;
  std::size_t media_budget = kMediaBudgetBytes;
};

// Applying creates a new file's missing folders. For a text or media file it walks them with
// the exact-name check, which refuses a folder that differs in case only from one on disk or
// from one an earlier write of the commit creates. The same checks run here, before the intent
// is recorded: a commit that applying would refuse must leave no intent behind.
Status check_new_folders(const storage::FolderRoot& root, std::string_view path, bool exact, Recording& recording) {
  auto last = path.rfind('/');
  if (last == std::string_view::npos) return {};
  bool below_missing = false;
  for (std::size_t end = path.find('/'); end != std::string_view::npos && end <= last; end = path.find('/', end + 1)) {
    std::string prefix(path.substr(0, end));
    auto known = recording.missing.find(prefix);
    if (known == recording.missing.end()) {
      // Nothing can exist below a missing folder, so deeper prefixes are taken as missing without
      // asking the disk.
      bool gone = below_missing;
      if (!gone) {
        auto walked = storage::open_beneath(root, prefix, {.exact = exact});
        if (!walked && !walked.error().is_not_found()) return std::unexpected(walked.error());
        gone = !walked;
      }
      known = recording.missing.emplace(prefix, gone).first;
    }
    below_missing = known->second;
    if (!below_missing) continue;
    std::string nfc = storage::to_nfc(prefix);
    // The case key groups spellings that differ in case only. Once New is recorded, new has the
    // same key but is not among the forms and is refused, while a second file in New passes.
    auto& forms = recording.created[storage::case_key(nfc)];
    // A write with exact false is not refused here, but its folders are still recorded, so a later
    // exact write is compared with them.
    if (exact && !forms.empty() && !forms.contains(nfc)) {
      return std::unexpected(bad_path("folder " + prefix + " differs in case only from one this commit creates"));
    }
    forms.insert(std::move(nfc));
  }
  return {};
}

// Validates and records one write.
Status record_write(Database& db, const storage::FolderRoot& root, const Write& w, std::int64_t ordinal,
                    bool with_media, Recording& recording) {
  auto& seen = recording.seen;
  auto& media_budget = recording.media_budget;
  std::string nfc = storage::to_nfc(w.path);
  if (!seen.insert(nfc).second) return std::unexpected(bad_path(w.path + " is written twice"));
  // No expected hash means a new file: it needs a text, and there is no file whose id it could
  // name. An expected hash without a text is a deletion.
  if (!w.expected && (!w.text || w.expected_id)) {
    return std::unexpected(bad_path(w.path + (w.text ? " is new but expects a file id" : " is new but has no text")));
  }

  bool side_file = is_side_file_path(w.path);
  if (with_media && !side_file) {
    if (!storage::valid_relative_path(w.path)) return std::unexpected(bad_path(w.path + " breaks the path rule"));
    // A written file cannot also be a folder. For x.md/p.png the loop looks for x.md among the
    // paths seen so far.
    for (auto slash = nfc.find('/'); slash != std::string::npos; slash = nfc.find('/', slash + 1)) {
      if (seen.contains(nfc.substr(0, slash))) {
        std::string file = nfc.substr(0, slash);
        return std::unexpected(bad_path(w.path + " lies inside " + file + ", a file this commit writes"));
      }
    }
  }

  std::optional<storage::FileRead> disk;
  // Media is created, not replaced. Since expectations are refused in this branch, disk stays
  // empty, the holds test below passes and no history is kept.
  if (is_journal_media_path(w.path)) {
    if (!storage::valid_relative_path(w.path)) return std::unexpected(bad_path(w.path + " breaks the path rule"));
    if (w.expected || w.expected_id || !w.text) {
      const char* why = w.text ? " is media that expects an existing file" : " is media without data";
      return std::unexpected(bad_path(w.path + why));
    }
    // Decoding serves to check and count the bytes; the row keeps the base64 text. The limit is
    // the smaller of the file limit and what earlier media left of the commit's budget.
    auto bytes = decode_media(*w.text, std::min(media_budget, kMaxMediaBytes));
    if (!bytes) return std::unexpected(bytes.error());
    auto free = storage::can_create_at(root, w.path);
    if (!free) return std::unexpected(free.error());
    if (!*free) return std::unexpected(conflict(w.path));
    if (auto ok = check_new_folders(root, w.path, true, recording); !ok) return ok;
    media_budget -= bytes->size();
  } else {
    if (w.text) {
      if (w.text->size() > kMaxTextBytes) return std::unexpected(too_large());
      if (w.text->find('\0') != std::string::npos) return std::unexpected(unsupported());
      if (side_file) {
        switch (classify_side_file(*w.text)) {
          case SideFileText::NotJson: return std::unexpected(FolderError::json("not JSON"));
          case SideFileText::NotObject: return std::unexpected(unsupported());
          case SideFileText::Object: break;
        }
      }
    }
    if (with_media && !w.expected && storage::is_text_path(w.path)) {
      auto free = storage::can_create_at(root, w.path);
      if (!free) return std::unexpected(free.error());
      if (!*free) return std::unexpected(conflict(w.path));
    }
    auto current = storage::read_text(root, w.path);
    if (!current) return std::unexpected(current.error());
    disk = std::move(*current);
    // Applying will create this file, so its missing folders are checked now, with exact names for
    // text paths alone.
    if (!disk && !w.expected && w.text) {
      if (auto ok = check_new_folders(root, w.path, storage::is_text_path(w.path), recording); !ok) return ok;
    }
  }

  // A file on disk must have the expected hash and, if an id was sent, that id too, so equal text
  // in a file with another id is a conflict. A missing file must be expected to be missing.
  bool holds = disk ? (w.expected && *w.expected == disk->hash && (!w.expected_id || *w.expected_id == disk->file_id))
                    : (!w.expected && !w.expected_id);
  if (!holds) return std::unexpected(conflict(w.path));

  auto stmt = db.cached("INSERT INTO pending_files(vault, ordinal, path, expected, body) VALUES(?1, ?2, ?3, ?4, ?5)");
  if (!stmt) return std::unexpected(storage_error(stmt.error()));
  (*stmt)->bind(1, root.id).bind(2, ordinal).bind(3, w.path).bind_optional(4, stored_expectation(w))
      .bind_optional(5, w.text);
  if (auto ok = (*stmt)->run(); !ok) return std::unexpected(storage_error(ok.error()));

  // The old text is saved in the intent's transaction, before applying overwrites it on disk. A
  // deletion counts as a change; writing the same text again adds no row.
  if (disk && (!w.text || *w.text != disk->text)) {
    if (auto ok = detail::insert_history(db, root.id, w.path, disk->text); !ok) return ok;
    if (auto ok = detail::trim_history(db, root.id, w.path); !ok) return ok;
  }
  return {};
}

// Must run inside a transaction: the rows go in as the checks proceed, and a refusal at the last
// write has to take the earlier rows back with it.
Status record_intent(Database& db, const storage::FolderRoot& root, const Commit& change, bool with_media) {
  {
    auto stmt = db.prepare("SELECT 1 FROM pending WHERE vault=?1");
    if (!stmt) return std::unexpected(storage_error(stmt.error()));
    stmt->bind(1, root.id);
    auto row = stmt->step();
    if (!row) return std::unexpected(storage_error(row.error()));
    if (*row) return std::unexpected(conflict("pending"));
  }
  if (auto ok = insert_head(db, root.id, change.writes.size(), change.cache.size()); !ok) return ok;

  std::int64_t ordinal = 0;
  for (const auto& edit : change.cache) {
    if (!valid_cache_key(edit.key)) return std::unexpected(bad_path("cache key " + edit.key + " is not valid"));
    if (edit.value && edit.value->size() > kMaxValueBytes) return std::unexpected(too_large());
    auto stmt = db.cached("INSERT INTO pending_edits(vault, ordinal, key, value) VALUES(?1, ?2, ?3, ?4)");
    if (!stmt) return std::unexpected(storage_error(stmt.error()));
    (*stmt)->bind(1, root.id).bind(2, ordinal++).bind(3, edit.key).bind_optional(4, edit.value);
    if (auto ok = (*stmt)->run(); !ok) return std::unexpected(storage_error(ok.error()));
  }

  Recording recording;
  // Edits and writes are numbered apart, each from 0, so a write's ordinal is its index in
  // change.writes.
  ordinal = 0;
  for (const auto& w : change.writes) {
    if (auto ok = record_write(db, root, w, ordinal++, with_media, recording); !ok) return ok;
  }

  // This check is given just the database and the root, so it sees the commit through the rows
  // inserted above and has to come last.
  auto identity = pending_cache_identity(db, root);
  if (!identity) return std::unexpected(identity.error());
  return {};
}

// The bytes of the first `units` UTF-16 code units of valid UTF-8; nothing when the text is
// shorter or the count ends between the halves of a pair.
std::optional<std::size_t> head_bytes(std::string_view text, std::uint64_t units) {
  // The lead byte gives a character's length; four bytes make a surrogate pair and count as two
  // units, shorter ones as one. For a one-byte character followed by a four-byte one, 1 unit gives
  // 1 byte, 3 units give 5, and 2 give nothing.
  std::size_t at = 0;
  for (std::uint64_t counted = 0; counted < units;) {
    if (at >= text.size()) return std::nullopt;
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    counted += length == 4 ? 2 : 1;
    if (counted > units) return std::nullopt;
    at += length;
  }
  return at;
}

// The same for the last `units` code units.
std::optional<std::size_t> tail_bytes(std::string_view text, std::uint64_t units) {
  std::size_t at = text.size();
  for (std::uint64_t counted = 0; counted < units;) {
    if (at == 0) return std::nullopt;
    // Continuation bytes start with the bits 10, so stepping back over them finds the lead byte,
    // and the distance is the character's length.
    std::size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
    counted += at - start == 4 ? 2 : 1;
    if (counted > units) return std::nullopt;
    at = start;
  }
  return text.size() - at;
}

// The whole text of a patched write, from the file it expects. A file that is no longer that one
// is the commit's usual conflict; a patch that does not give the text its hash names is refused
// (`unsupported:patch`) before anything is recorded, so the sender can send the text whole.
Result<std::string> patched_text(const storage::FolderRoot& root, const Write& w) {
  const Patch& patch = *w.patch;
  if (!w.expected || !w.text || is_journal_media_path(w.path)) return std::unexpected(FolderError::unsupported("patch"));
  auto current = storage::read_text(root, w.path);
  if (!current) return std::unexpected(current.error());
  const auto& disk = *current;
  // The unit counts mean nothing on another text, so the expectation is tested before cutting.
  // record_write reads the file again, so a change between the two reads is still a conflict.
  if (!disk || disk->hash != *w.expected || (w.expected_id && *w.expected_id != disk->file_id)) {
    return std::unexpected(conflict(w.path));
  }
  std::string_view old = disk->text;
  auto head = head_bytes(old, patch.head);
  auto tail = tail_bytes(old, patch.tail);
  // The kept parts may meet but not overlap. In ten ASCII bytes, head 6 with tail 4 is a plain
  // insertion, while head 6 with tail 5 makes 11 and is refused.
  if (!head || !tail || *head + *tail > old.size()) return std::unexpected(FolderError::unsupported("patch"));
  std::string text;
  text.reserve(*head + w.text->size() + *tail);
  text.append(old.substr(0, *head)).append(*w.text).append(old.substr(old.size() - *tail));
  if (storage::sha256_hex(text) != patch.hash) return std::unexpected(FolderError::unsupported("patch"));
  return text;
}

}  // namespace

Result<CommitResult> commit(Database& db, const storage::FolderRoot& root, const Commit& sent) {
  if (auto ok = storage::verify_root(root); !ok) return std::unexpected(ok.error());
  if (sent.writes.empty()) return std::unexpected(bad_path("the commit writes no file"));
  if (sent.writes.size() > kMaxCommitWrites || sent.cache.size() > kMaxCommitEdits) {
    return std::unexpected(too_large());
  }
  // Patched writes become whole ones first: the intent, the history and the replay after a stop
  // hold whole texts, as for any commit.
  std::optional<Commit> whole;
  // The commit is copied at the first patch found, so one without patches costs no copy. Patches
  // are read from sent; the copy alone is changed.
  for (std::size_t i = 0; i < sent.writes.size(); ++i) {
    if (!sent.writes[i].patch) continue;
    if (!whole) whole = sent;
    auto text = patched_text(root, sent.writes[i]);
    if (!text) return std::unexpected(text.error());
    auto& w = whole->writes[i];
    w.text = std::move(*text);
    w.patch.reset();
  }
  const Commit& change = whole ? *whole : sent;
  bool with_media = false;
  // Settled before recording starts, because the added path checks also apply to writes that come
  // ahead of the first media file.
  for (const auto& w : change.writes) with_media = with_media || is_journal_media_path(w.path);

  if (fault::refused("journal.before-intent")) return std::unexpected(FolderError::io(EIO));
  // IMMEDIATE takes SQLite's write lock at the start, so no other connection can record an intent
  // between the look for a pending one and the inserts.
  auto recorded =
      detail::in_transaction(db, "BEGIN IMMEDIATE", [&]() { return record_intent(db, root, change, with_media); });
  if (!recorded) return std::unexpected(recorded.error());
  fault::hit("journal.after-intent");
  if (fault::refused("journal.before-apply")) return std::unexpected(FolderError::io(EIO));

  // The intent is already committed here. If applying fails, this function does not clear it, and
  // the vault's next commit answers conflict:pending while it remains.
  auto slots = apply_pending(db, root, false);
  if (!slots) return std::unexpected(slots.error());

  CommitResult result;
  result.hashes.reserve(change.writes.size());
  result.ids.reserve(change.writes.size());
  result.modified.reserve(change.writes.size());
  for (std::size_t i = 0; i < change.writes.size(); ++i) {
    const auto& w = change.writes[i];
    // A media text is base64, so its hash would not be that of the file. Media and deletions get
    // an empty entry, which keeps the lists in step with the writes.
    if (w.text && !is_journal_media_path(w.path)) {
      result.hashes.emplace_back(storage::sha256_hex(*w.text));
    } else {
      result.hashes.emplace_back();
    }
    const auto& slot = i < slots->size() ? (*slots)[i] : std::nullopt;
    result.ids.push_back(slot ? std::optional(slot->id) : std::nullopt);
    result.modified.push_back(slot ? std::optional(slot->modified) : std::nullopt);
  }
  return result;
}

}  // namespace journal
