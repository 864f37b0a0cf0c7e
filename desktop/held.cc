/*
 * Keeps byte strings under one-time tickets, each tied to a page generation and a time. Both hold
 * and take lock the mutex and prune first, so stale entries are gone before any bound or lookup is
 * checked.
 */
#include "desktop/held.h"

#include <algorithm>

namespace desktop {

bool is_lower_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The hyphens of the 8-4-4-4-12 grouping.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The result points into the caller's path and is valid only as long as that is.
std::optional<std::string_view> held_ticket(std::string_view path) {
  if (!path.starts_with(kHeldPath)) return std::nullopt;
  path.remove_prefix(kHeldPath.size());
  if (!is_lower_uuid(path)) return std::nullopt;
  return path;
}

void HeldBytes::prune(std::uint64_t generation, Clock::time_point now) {
  std::erase_if(entries_, [&](const Entry& entry) {
    // An entry exactly kLifetime old is still kept.
    const bool gone = entry.generation != generation || now - entry.held > kLifetime;
    if (gone) total_ -= entry.bytes.size();
    return gone;
  });
}

bool HeldBytes::hold(std::string ticket, std::string bytes, std::uint64_t generation, Clock::time_point now) {
  if (!is_lower_uuid(ticket)) return false;
  std::lock_guard lock(mutex_);
  prune(generation, now);
  // Subtracting from the bound avoids a sum that could overflow; total_ never exceeds kMostBytes,
  // so the difference cannot wrap.
  if (bytes.size() > kMostBytes - total_) return false;
  if (std::ranges::any_of(entries_, [&](const Entry& entry) { return entry.ticket == ticket; })) return false;
  total_ += bytes.size();
  entries_.push_back(Entry{std::move(ticket), std::move(bytes), generation, now});
  return true;
}

std::optional<std::string> HeldBytes::take(std::string_view ticket, std::uint64_t generation, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  prune(generation, now);
  auto it = std::ranges::find(entries_, ticket, &Entry::ticket);
  if (it == entries_.end()) return std::nullopt;
  std::string bytes = std::move(it->bytes);
  // The size comes from the local string, since the entry's own was just moved from.
  total_ -= bytes.size();
  entries_.erase(it);
  return bytes;
}

}  // namespace desktop
