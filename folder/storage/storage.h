#pragma once
// The confined file layer of a project folder.
//
// Entry points:
//   open_root / verify_root          open the chosen folder; re-check before every command
//   read_text / read_canvas / read_media / read_many    bounded, hashed reads
//   write_atomic / create_media_file / same_content     checked atomic changes
//   walk_tree / list_directory / engine_ignore_list     listings
//   can_create / make_directory / resolve_for_show / folder_name   path questions
//   valid_name / valid_relative_path / metadata_kind / ...         the path policy
//   sha256_hex, FolderError (folder_error_text)
// Every call is stateless and safe to run from several threads at once on one FolderRoot.
// Fault points (testing builds, folder/fault.h): storage.open_beneath.checked and
// storage.open_file.checked (a name checked, not yet opened), storage.read_bounded.opened,
// storage.write_atomic.before_swap (checks done, new content flushed under its temporary name),
// storage.write_atomic.after_swap (swapped, displaced file not yet checked).
#include "folder/storage/error.h"
#include "folder/storage/list.h"
#include "folder/storage/policy.h"
#include "folder/storage/read.h"
#include "folder/storage/replace.h"
#include "folder/storage/root.h"
