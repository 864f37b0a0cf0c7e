/*
 * Translates a write's expectation to and from its one stored text, and reads recorded rows back
 * with it.
 */
#include "folder/journal/pending.h"

namespace journal {

std::optional<std::string> stored_expectation(const Write& write) {
  // Without a hash a file id is not stored either.
  if (!write.expected) return std::nullopt;
  if (!write.expected_id) return *write.expected;
  return *write.expected + "@" + *write.expected_id;
}

void split_expectation(const std::optional<std::string>& stored, PendingWrite& out) {
  out.expected_hash.reset();
  out.expected_id.reset();
  if (!stored) return;
  // Splitting at the first '@' lets the file id contain one, but not the hash.
  auto at = stored->find('@');
  if (at == std::string::npos) {
    out.expected_hash = *stored;
  } else {
    out.expected_hash = stored->substr(0, at);
    out.expected_id = stored->substr(at + 1);
  }
}

PendingWrite pending_write_of(const Statement& row) {
  PendingWrite p;
  p.ordinal = row.integer(0);
  p.path = std::string(row.text(1));
  split_expectation(row.optional_text(2), p);
  p.text = row.optional_text(3);
  return p;
}

}  // namespace journal
