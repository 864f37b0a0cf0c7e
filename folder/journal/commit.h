#pragma once
// The journaled commit: validate, record the intent with the history of the replaced texts,
// then apply and clear it.
#include "folder/journal/errors.h"
#include "folder/journal/sqlite.h"
#include "folder/journal/types.h"
#include "folder/storage/root.h"

namespace journal {

inline constexpr std::size_t kMaxCommitWrites = 500'000;
inline constexpr std::size_t kMaxCommitEdits = 500'000;

// Writes sent as patches are made whole from the files they expect before the intent is recorded.
Result<CommitResult> commit(Database& db, const storage::FolderRoot& root, const Commit& change);

}  // namespace journal
