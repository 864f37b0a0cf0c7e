#pragma once
// The device database and journaled commits of a project folder.
//
// Entry points (each takes the one connection from `open_workspace_db`):
//   open_workspace_db                                    open or create, migrate, refuse newer
//   commit                                               validate, record, apply, clear
//   apply_pending / recover / archive_pending / restore_cache   replay and settle intents
//   history_list / remember                              page history
//   bind_root / open_grant / forget_grant / recent_grants        folder grants
//   cache_get / cache_get_many / cache_keys / cache_store / cache_write   device cache
// The connection is used by one thread at a time; worker threads only ever touch files.
#include "folder/journal/apply.h"
#include "folder/journal/cache.h"
#include "folder/journal/commit.h"
#include "folder/journal/db.h"
#include "folder/journal/grants.h"
#include "folder/journal/history.h"
#include "folder/journal/recovery.h"
#include "folder/journal/types.h"
