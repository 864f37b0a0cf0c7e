#pragma once
// Folders the user opened on this device, and the directory each folder identifier first named.
#include <string_view>
#include <vector>

#include "folder/journal/errors.h"
#include "folder/journal/sqlite.h"
#include "folder/journal/types.h"
#include "folder/storage/root.h"

namespace journal {

inline constexpr std::int64_t kRecentGrants = 20;

// Records the grant (or refreshes its last use) after checking that the identifier still names
// the directory it was first bound to; `folder_replaced` otherwise, with both tables unchanged.
Status bind_root(Database& db, const storage::FolderRoot& root);
// Opens the folder of a stored grant and binds it again.
Result<storage::FolderRoot> open_grant(Database& db, std::string_view id);
// Hides a folder from the recent list; its binding, history, cache and intent stay.
Status forget_grant(Database& db, std::string_view id);
// The 20 most recently used grants, newest first.
Result<std::vector<RecentGrant>> recent_grants(Database& db);

}  // namespace journal
