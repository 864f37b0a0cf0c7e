#pragma once
// The records of the `local` answers as JSON values. Objects keep their members sorted by name;
// members that are "omitted when absent" are left out, nullable ones are present as null.
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "folder/journal/types.h"
#include "folder/storage/list.h"
#include "folder/storage/read.h"

namespace files {

// The record-taking forms move the texts out of their argument.
nlohmann::json tree_entry_json(storage::TreeEntry&& entry);
nlohmann::json tree_entries_json(std::vector<storage::TreeEntry>&& entries);
nlohmann::json file_read_json(storage::FileRead&& file);
nlohmann::json optional_file_read_json(std::optional<storage::FileRead>&& file);
nlohmann::json write_json(const journal::Write& write);
nlohmann::json draft_json(const journal::RecoveryDraft& draft);
nlohmann::json commit_result_json(const journal::CommitResult& result);
nlohmann::json history_json(const std::vector<journal::HistoryEntry>& entries);
nlohmann::json recent_json(const std::vector<journal::RecentGrant>& grants);

template <class T>
nlohmann::json nullable(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace files
