/*
 * Checks the base64, UUID and media path helpers against tables of accepted and refused texts. The
 * base64 tests build on one another: fixed cases pin the decoder's form, a round trip ties it to
 * the encoder, and a long text with one replaced character shows that the position of a fault does
 * not matter.
 */
#include "folder/journal/text.h"

#include <gtest/gtest.h>

#include "folder/storage/uuid.h"

namespace journal {
namespace {

TEST(Base64, DecodesOnlyTheStrictStandardForm) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QUJDRA==", "ABCD"},
      {"+/+/", "\xfb\xff\xbf"},
      {"AP8A", std::string("\0\xff\0", 3)},
      {"QQ", std::nullopt},        // padding is required
      {"QR==", std::nullopt},      // left-over bits must be zero
      {"QUJ=", std::nullopt},
      {"QQ==QQ==", std::nullopt},  // padding only at the end
      {"Q===", std::nullopt},
      {"====", std::nullopt},
      {"QU I", std::nullopt},
      {"QUJ\n", std::nullopt},
      {"-_-_", std::nullopt},  // the URL alphabet is another form
  };
  // Presence is asserted first, so neither optional is read while empty when the two disagree.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = decode_base64(c.text);
    ASSERT_EQ(got.has_value(), c.bytes.has_value());
    if (got) {
      EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes);
    }
  }
}

// The check runs before the byte is appended, so n is also the length: 0 to 3074, covering all
// three padding forms. Since 181 is odd, 256 successive steps produce every byte value.
TEST(Base64, DecodesWhatTheEncoderWritesAtEveryLength) {
  std::string bytes;
  for (std::size_t n = 0; n < 3 * 1024 + 3; ++n) {
    auto got = decode_base64(encode_base64(bytes));
    ASSERT_TRUE(got.has_value()) << n;
    ASSERT_EQ(*got, bytes) << n;
    bytes.push_back(static_cast<char>((n * 181 + 7) % 256));
  }
}

TEST(Base64, RefusesOneStrayCharacterWhereverItStands) {
  // A long text whose every group but one is sound: a decoder that tests some groups only, or
  // reads characters past 0x7F as small numbers, lets it through.
  std::string bytes;
  // 3999 bytes fill 1333 groups exactly, so the added "AB" gets a padded group of its own, "QUI=".
  for (std::size_t n = 0; n < 3999; ++n) bytes.push_back(static_cast<char>(n % 251));
  const std::string sound = encode_base64(bytes + "AB");
  ASSERT_TRUE(sound.ends_with("QUI=") && decode_base64(sound));
  for (char stray : {'=', '-', '_', ' ', '\n', '\0', '\x80', '\xc1', '\xff', '.'}) {
    // The first four positions reach each table row, and the last five straddle the final whole
    // group and the padded one. A '=' at the second-last place makes "QU==", which is refused for
    // its left-over bits.
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{2001}, sound.size() - 6,
                           sound.size() - 5, sound.size() - 4, sound.size() - 3, sound.size() - 2}) {
      std::string text = sound;
      text[at] = stray;
      EXPECT_FALSE(decode_base64(text)) << "character " << static_cast<int>(static_cast<unsigned char>(stray)) << " at " << at;
    }
  }
}

TEST(Uuid, ParsesTheUsualForms) {
  struct Case {
    std::string text;
    bool uuid;
  } cases[] = {
      {"0b0c9a52-4f7e-4d2a-9d39-8a3b1b7f6e10", true},
      {"0B0C9A52-4F7E-4D2A-9D39-8A3B1B7F6E10", true},
      {"0b0c9a524f7e4d2a9d398a3b1b7f6e10", true},
      {"{0b0c9a52-4f7e-4d2a-9d39-8a3b1b7f6e10}", true},
      {"urn:uuid:0b0c9a52-4f7e-4d2a-9d39-8a3b1b7f6e10", true},
      {"0b0c9a52-4f7e-4d2a-9d39-8a3b1b7f6e1", false},
      {"0b0c9a52-4f7e-4d2a-9d39-8a3b1b7f6e1g", false},
      {"0b0c9a524-f7e-4d2a-9d39-8a3b1b7f6e10", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parses_as_uuid(c.text), c.uuid) << c.text;
  auto made = storage::new_uuid();
  EXPECT_TRUE(parses_as_uuid(made));
  EXPECT_EQ(made.size(), 36u);
  // Index 14 follows the second hyphen (8 + 1 + 4 + 1) and holds the version digit.
  EXPECT_EQ(made[14], '4');
  EXPECT_NE(made, storage::new_uuid());
}

TEST(MediaPath, UsesTheJournalsOwnList) {
  for (const char* path : {"a.png", "b/c.JPEG", "x.tar.webm", "a.Heic", "p.pdf"}) EXPECT_TRUE(is_journal_media_path(path)) << path;
  // "a.png." has an empty extension, and "a.pngx" passes the length limit but is not in the list.
  for (const char* path : {"a.svg", "a.ico", "a.psd", "png", "a.png.", "a.md", "dir.png/readme", "a.pngx"}) {
    EXPECT_FALSE(is_journal_media_path(path)) << path;
  }
}

}  // namespace
}  // namespace journal
