/*
 * Calls the two functions that turn clipboard data into the page's answer directly, with no GTK
 * main loop or real selection. Small limits of 8 and 16 bytes put the boundary cases within short
 * literals, and one test covers the default text limit.
 */
#include "desktop/clipboard.h"

#include <gtest/gtest.h>

namespace desktop {
namespace {

TEST(ClipboardText, AnswersTextNothingOrTooLarge) {
  const std::string at_limit(8, 'a');
  const std::string past_limit(9, 'a');
  const std::string multibyte = "日本\r\nx";  // 9 bytes: the limit counts bytes, not characters
  const struct {
    const char* text;
    ClipboardText expected;
  } cases[] = {
      {nullptr, std::string()},
      {"", std::string()},
      {at_limit.c_str(), at_limit},
      {past_limit.c_str(), std::unexpected("too_large")},
      {multibyte.c_str(), std::unexpected("too_large")},
      {"日本", std::string("日本")},
  };
  // A null text is a case of its own, and streaming a null char pointer is undefined, hence the
  // substitute in the message.
  for (const auto& c : cases) EXPECT_EQ(clipboard_text_answer(c.text, 8), c.expected) << (c.text ? c.text : "(null)");
}

TEST(ClipboardText, DefaultLimitIsSixteenMiB) {
  // Exactly 16 MiB is still accepted; the one byte pushed below tips it over.
  std::string text(kClipboardTextBytes, 'x');
  EXPECT_EQ(clipboard_text_answer(text.c_str())->size(), kClipboardTextBytes);
  text.push_back('x');
  EXPECT_EQ(clipboard_text_answer(text.c_str()), ClipboardText(std::unexpected("too_large")));
}

TEST(ClipboardImage, AnswersPngAsBase64NothingOrARefusal) {
  // The length is given because the bytes contain a zero: 8 of signature and 2 more, which encode
  // to 16 base64 characters.
  const std::string png("\x89PNG\r\n\x1a\n\x00\x01", 10);
  // 10 bytes, under the limit of 16, so the refusal can come only from the signature check.
  const std::string jpeg("\xff\xd8\xff\xe0\x00\x10JFIF", 10);
  // 17 bytes that start with a valid signature, so size alone decides between this and its first
  // 16 bytes.
  const std::string past_limit = png + std::string(7, 'x');
  const struct {
    // A view into the strings above, which must outlive the table.
    std::string_view bytes;
    bool offered;
    ClipboardImage expected;
  } cases[] = {
      {{}, false, std::optional<std::string>()},
      {{}, true, std::optional<std::string>()},
      {png, true, std::optional<std::string>("iVBORw0KGgoAAQ==")},
      // Exactly at the limit of 16 bytes, then one more.
      {std::string_view(past_limit).substr(0, 16), true, std::optional<std::string>("iVBORw0KGgoAAXh4eHh4eA==")},
      {past_limit, true, std::unexpected("too_large")},
      {jpeg, true, std::unexpected("unsupported")},
      {std::string_view(png).substr(0, 7), true, std::unexpected("unsupported")},
  };
  for (const auto& c : cases) EXPECT_EQ(clipboard_image_answer(c.bytes, c.offered, 16), c.expected) << c.bytes.size() << " " << c.offered;
}

}  // namespace
}  // namespace desktop
