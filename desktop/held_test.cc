/*
 * Exercises ticket parsing and the held-bytes store without sleeping: each call is given its time,
 * so expiry is tested by adding to one fixed instant. The cases cover the exact form of a ticket
 * path, handing bytes over once to the right page, and the limits on what may be held.
 */
#include "desktop/held.h"

#include <gtest/gtest.h>

namespace desktop {
namespace {

using Clock = HeldBytes::Clock;

// Two well-formed tickets: one to hold bytes under, the other to stand for an unknown or second
// one.
constexpr const char* kTicket = "0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kOther = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d";

TEST(HeldTicket, OnlyTheHeldPathAndOneLowerCaseUuid) {
  const std::string ticket = kTicket;
  const struct {
    std::string path;
    bool named;
  } cases[] = {
      {"/__held/" + ticket, true},
      {"/__held/", false},
      {"/__held/" + ticket + "/", false},
      {"/__held/" + ticket + "/index.html", false},
      {"/__held/" + ticket + "x", false},
      {"/__held/" + ticket.substr(1), false},
      {"/__held/0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B", false},
      {"/__held/0f8e2a4c11b3d-4e5f-8a9b-0c1d2e3f4a5b", false},
      {"/__held/../index.html", false},
      {"/__held/" + std::string(36, '-'), false},
      {"/__held//" + ticket, false},
      {"/index.html", false},
      {"/x/__held/" + ticket, false},
      {std::string("/__held/") + std::string(kTicket, 35) + '\0', false},
  };
  for (const auto& c : cases) {
    auto named = held_ticket(c.path);
    // Optional views compare by content, so a match means the returned ticket equals the whole
    // UUID, not merely that something was found.
    EXPECT_EQ(named, c.named ? std::optional<std::string_view>(ticket) : std::nullopt) << c.path;
  }
}

TEST(HeldBytes, TakenOnceByThePageTheyWereHeldFor) {
  const auto now = Clock::now();
  const struct {
    const char* what;
    const char* ticket;
    std::uint64_t generation;
    // Added to the time of the hold for the first take. At kLifetime exactly the bytes are still
    // there; one millisecond more and they are dropped.
    Clock::duration later;
    bool taken;
  } cases[] = {
      {"the ticket, by its page", kTicket, 3, {}, true},
      {"the ticket, just before it expires", kTicket, 3, HeldBytes::kLifetime, true},
      {"an unknown ticket", kOther, 3, {}, false},
      {"the ticket, by a page loaded since", kTicket, 4, {}, false},
      {"the ticket, by the page before", kTicket, 2, {}, false},
      {"the ticket, once expired", kTicket, 3, HeldBytes::kLifetime + std::chrono::milliseconds(1), false},
  };
  for (const auto& c : cases) {
    // A fresh store for each case, since even a failed take can drop entries.
    HeldBytes held;
    ASSERT_TRUE(held.hold(kTicket, "bytes", 3, now)) << c.what;
    auto first = held.take(c.ticket, c.generation, now + c.later);
    EXPECT_EQ(first, c.taken ? std::optional<std::string>("bytes") : std::nullopt) << c.what;
    // Used, or dropped with a later page or its lifetime: the ticket opens nothing any more, not
    // even for its own page. Another ticket leaves it as it was.
    const bool left = std::string_view(c.ticket) != kTicket;
    // Asks with the right generation and the original time, at which the entry would not be
    // expired. Nothing coming back therefore shows that the first take removed it rather than just
    // refused it.
    EXPECT_EQ(held.take(kTicket, 3, now), left ? std::optional<std::string>("bytes") : std::nullopt) << c.what;
  }
}

TEST(HeldBytes, RefusesAnotherHoldOfATicketATicketThatIsNoUuidAndBytesPastTheBound) {
  const auto now = Clock::now();
  HeldBytes held;
  // The form is checked before anything is stored: neither a plain word nor an upper-case UUID is
  // accepted.
  EXPECT_FALSE(held.hold("ticket", "x", 1, now));
  EXPECT_FALSE(held.hold("0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B", "x", 1, now));
  ASSERT_TRUE(held.hold(kTicket, "first", 1, now));
  // The refused second hold must leave the first bytes in place, which the take below confirms.
  EXPECT_FALSE(held.hold(kTicket, "second", 1, now));
  EXPECT_EQ(held.take(kTicket, 1, now), "first");

  // The bound counts every page's bytes held at once; taken or expired bytes free their room.
  ASSERT_TRUE(held.hold(kTicket, std::string(HeldBytes::kMostBytes - 1, 'a'), 1, now));
  // One byte of room is left, so two are refused while the single byte on the next line fills the
  // store exactly.
  EXPECT_FALSE(held.hold(kOther, "xy", 1, now));
  EXPECT_TRUE(held.hold(kOther, "x", 1, now));
  EXPECT_EQ(held.take(kOther, 1, now), "x");
  // Empties the store again; without this the full-size hold that follows would be refused, both
  // for its ticket and for its size.
  EXPECT_EQ(held.take(kTicket, 1, now)->size(), HeldBytes::kMostBytes - 1);
  ASSERT_TRUE(held.hold(kTicket, std::string(HeldBytes::kMostBytes, 'a'), 1, now));
  // The store is full, but 61 seconds on hold prunes the expired entry before it measures the
  // room, so the new byte fits.
  EXPECT_TRUE(held.hold(kOther, "x", 1, now + HeldBytes::kLifetime + std::chrono::seconds(1)));
}

}  // namespace
}  // namespace desktop
