/*
 * Checks both path parsers against tables of paths, each row naming the expected result, so a new
 * form needs only a new row. Refused rows bend a good path, for example with a shortened or
 * upper-case UUID, an extra slash, a wrong prefix or a trailing byte.
 */
#include "desktop/pieces.h"

#include <gtest/gtest.h>

#include <string>

namespace desktop {
namespace {

TEST(PiecePath, OnlyTheExportPathATokenAndAPlainOffset) {
  const std::string token = "0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
  const std::string at = "/__export/" + token + "/";
  const struct {
    std::string path;
    // The offset expected, or nullopt when the path must be refused; 18446744073709551615 is the
    // largest 64-bit value and passes, one more overflows and does not.
    std::optional<std::uint64_t> at;
  } cases[] = {
      {at + "0", 0},
      {at + "4194304", 4194304},
      {at + "18446744073709551615", 18446744073709551615u},
      {at + "18446744073709551616", std::nullopt},
      {at, std::nullopt},
      {at + "01", std::nullopt},
      {at + "-1", std::nullopt},
      {at + "+1", std::nullopt},
      {at + "1x", std::nullopt},
      {at + "1/", std::nullopt},
      {at + "1/2", std::nullopt},
      {at + " 1", std::nullopt},
      {"/__export/" + token, std::nullopt},
      {"/__export/0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B/0", std::nullopt},
      {"/__export/" + token.substr(1) + "/0", std::nullopt},
      {"/__export/../" + token + "/0", std::nullopt},
      {"/__export//" + token + "/0", std::nullopt},
      {"/__held/" + token + "/0", std::nullopt},
      {"/x/__export/" + token + "/0", std::nullopt},
      {at + std::string("1\0", 2), std::nullopt},
  };
  for (const auto& c : cases) {
    auto piece = piece_path(c.path);
    EXPECT_EQ(piece ? std::optional<std::uint64_t>(piece->at) : std::nullopt, c.at) << c.path;
    // Only an accepted path has a token to compare; the view stays valid because c.path outlives
    // piece.
    if (piece) {
      EXPECT_EQ(piece->token, token) << c.path;
    }
  }
}

TEST(UploadTicket, OnlyTheUploadPathAndALowerCaseUuid) {
  const std::string ticket = "6d1f0e2a-9c3b-4a5d-8e7f-1a2b3c4d5e6f";
  const struct {
    // A std::string rather than a literal pointer, so the last row can carry a NUL byte as its
    // final character, which must be refused like other trailing text.
    std::string path;
    bool named;
  } cases[] = {
      {"/__upload/" + ticket, true},
      {"/__upload/" + ticket + "/", false},
      {"/__upload/" + ticket + "/0", false},
      {"/__upload/6D1F0E2A-9C3B-4A5D-8E7F-1A2B3C4D5E6F", false},
      {"/__upload/" + ticket.substr(1), false},
      {"/__upload/", false},
      {"/__upload//" + ticket, false},
      {"/__export/" + ticket, false},
      {"/__held/" + ticket, false},
      {"/x/__upload/" + ticket, false},
      {"/__upload/" + ticket + std::string("\0", 1), false},
  };
  for (const auto& c : cases) {
    auto named = upload_ticket(c.path);
    EXPECT_EQ(named.has_value(), c.named) << c.path;
    if (named) {
      EXPECT_EQ(*named, ticket);
    }
  }
}

}  // namespace
}  // namespace desktop
