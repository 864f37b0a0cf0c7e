/*
 * Brings the folder store's error and result types into the journal namespace, with short
 * functions to build each error. As the types are shared, storage errors pass through journal
 * functions unconverted; only an SqlError needs storage_error, which keeps its code and message.
 */
#pragma once
// The folder store's error type, as the journal uses it.
#include "folder/journal/sqlite.h"
#include "folder/storage/error.h"

namespace journal {

using storage::ErrorKind;
using storage::FolderError;
using storage::Result;
using storage::Status;

inline FolderError storage_error(const SqlError& e) { return FolderError::storage(e.code, e.message); }
inline FolderError bad_path(std::string detail = {}) { return FolderError::bad_path(std::move(detail)); }
inline FolderError unsupported() { return FolderError::unsupported(); }
inline FolderError folder_replaced() { return FolderError::folder_replaced(); }
inline FolderError unavailable() { return FolderError::unavailable(); }
inline FolderError too_large() { return FolderError::too_large(); }
inline FolderError conflict(std::string detail) { return FolderError::conflict(std::move(detail)); }

}  // namespace journal
