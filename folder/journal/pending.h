#pragma once
// One recorded write of an intent as read back from `pending_files`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "folder/journal/sqlite.h"
#include "folder/journal/types.h"

namespace journal {

struct PendingWrite {
  std::int64_t ordinal = 0;
  std::string path;
  // The stored expectation split at its first '@'; no hash when the file must not exist.
  std::optional<std::string> expected_hash;
  std::optional<std::string> expected_id;
  std::optional<std::string> text;
};

// The stored form of a write's expectation: NULL, the hash, or the hash, '@' and the file id.
std::optional<std::string> stored_expectation(const Write& write);
// Splits a stored expectation back into hash and file id.
void split_expectation(const std::optional<std::string>& stored, PendingWrite& out);

// The columns `ordinal, path, expected, body` of a `pending_files` row.
PendingWrite pending_write_of(const Statement& row);

inline Write to_write(const PendingWrite& p) {
  return Write{p.path, p.expected_hash, p.expected_id, p.text};
}

}  // namespace journal
