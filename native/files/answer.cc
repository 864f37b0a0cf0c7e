/*
 * Builds the JSON answers from storage and journal records, with the list builders calling the
 * single-record ones where there is one. Tree entries and file reads are consumed and their
 * strings moved into the result, while journal records are taken by const reference and copied.
 */
#include "native/files/answer.h"

namespace files {

using nlohmann::json;

json tree_entry_json(storage::TreeEntry&& entry) {
  // Members in ascending order, each placed after the one before.
  json::object_t out;
  // With the end as hint, an insert that belongs last needs no search. A name out of order would
  // still land in its sorted place, but would lose that gain.
  out.emplace_hint(out.end(), "dir", entry.dir);
  if (entry.empty) out.emplace_hint(out.end(), "empty", *entry.empty);
  if (entry.file_id) out.emplace_hint(out.end(), "fileId", std::move(*entry.file_id));
  out.emplace_hint(out.end(), "modified", entry.modified);
  out.emplace_hint(out.end(), "path", std::move(entry.path));
  out.emplace_hint(out.end(), "size", entry.size);
  return json(std::move(out));
}

json tree_entries_json(std::vector<storage::TreeEntry>&& entries) {
  json out = json::array();
  // Refers to the array inside `out`, so the pushes below fill the value that is returned.
  auto& list = out.get_ref<json::array_t&>();
  list.reserve(entries.size());
  for (auto& e : entries) list.push_back(tree_entry_json(std::move(e)));
  return out;
}

json file_read_json(storage::FileRead&& file) {
  json::object_t out;
  out.emplace_hint(out.end(), "fileId", std::move(file.file_id));
  out.emplace_hint(out.end(), "hash", std::move(file.hash));
  out.emplace_hint(out.end(), "modified", file.modified);
  out.emplace_hint(out.end(), "text", std::move(file.text));
  return json(std::move(out));
}

// No file gives JSON null, which the reader can tell from a file with empty text.
json optional_file_read_json(std::optional<storage::FileRead>&& file) {
  return file ? file_read_json(std::move(*file)) : json(nullptr);
}

json write_json(const journal::Write& write) {
  json out{{"path", write.path}, {"expected", nullable(write.expected)}, {"text", nullable(write.text)}};
  if (write.expected_id) out["expectedId"] = *write.expected_id;
  return out;
}

json draft_json(const journal::RecoveryDraft& draft) {
  json writes = json::array();
  for (const auto& w : draft.writes) writes.push_back(write_json(w));
  json out{{"writes", std::move(writes)}, {"reason", draft.reason}};
  if (draft.identity) out["identity"] = json{{"project", draft.identity->project}, {"initial", draft.identity->initial}};
  return out;
}

// An absent value becomes null instead of being skipped, so positions hold: ids "a", none, "c"
// give `["a",null,"c"]`.
json commit_result_json(const journal::CommitResult& result) {
  json hashes = json::array(), ids = json::array(), modified = json::array();
  for (const auto& h : result.hashes) hashes.push_back(nullable(h));
  for (const auto& i : result.ids) ids.push_back(nullable(i));
  for (const auto& m : result.modified) modified.push_back(nullable(m));
  return json{{"hashes", std::move(hashes)}, {"ids", std::move(ids)}, {"modified", std::move(modified)}};
}

json history_json(const std::vector<journal::HistoryEntry>& entries) {
  json out = json::array();
  for (const auto& e : entries) out.push_back(json{{"id", e.id}, {"path", e.path}, {"at", e.at}, {"text", e.text}});
  return out;
}

json recent_json(const std::vector<journal::RecentGrant>& grants) {
  json out = json::array();
  // A grant is a two-element array, so the position tells the id from the root.
  for (const auto& g : grants) out.push_back(json::array({g.id, g.root}));
  return out;
}

}  // namespace files
