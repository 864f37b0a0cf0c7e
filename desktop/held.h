#pragma once
// Bytes the host hands the page beside a command's answer rather than inside it: the answer names
// a ticket and the page fetches quillfen://localhost/__held/<ticket> once. Files read this way
// reach the page as one buffer, where inside the answer they were a JSON text, the strings parsed
// from it and the bytes encoded again from those. A ticket is a fresh random UUID that the page
// learns only from that answer; it stands for the bytes it was made with (a fetch reads no file),
// once, for the page that asked. The same store keeps what the page posts the other way, an
// upload's body, until the call that names its ticket takes it (see pieces.h).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// The path of a fetch of held bytes, before its ticket.
inline constexpr std::string_view kHeldPath = "/__held/";

// A lower-case hyphenated UUID: the form of the host's tickets and export tokens.
bool is_lower_uuid(std::string_view text);

// The ticket a request path names: kHeldPath and a lower-case hyphenated UUID, nothing else.
std::optional<std::string_view> held_ticket(std::string_view path);

class HeldBytes {
 public:
  using Clock = std::chrono::steady_clock;
  // Bytes held at once, at most. A page fetches an answer's bytes as soon as it has the answer;
  // only one that stopped fetching fills this.
  static constexpr std::size_t kMostBytes = 64u << 20;
  // Bytes not fetched within this are dropped.
  static constexpr Clock::duration kLifetime = std::chrono::seconds(60);

  // Keeps `bytes` under `ticket` for the page of `generation`. False when the ticket is no UUID
  // or is held already, or the bytes would take the held bytes past kMostBytes.
  bool hold(std::string ticket, std::string bytes, std::uint64_t generation, Clock::time_point now);
  // The bytes under `ticket`, handed over once; nothing for a ticket unknown, used, expired or
  // made for another page. What other pages left is dropped.
  std::optional<std::string> take(std::string_view ticket, std::uint64_t generation, Clock::time_point now);

 private:
  struct Entry {
    std::string ticket;
    std::string bytes;
    std::uint64_t generation;
    Clock::time_point held;
  };
  // Drops the entries of other pages and those past their lifetime; with mutex_ held.
  void prune(std::uint64_t generation, Clock::time_point now);

  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::size_t total_ = 0;
};

}  // namespace desktop
