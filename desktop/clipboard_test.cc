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
  for (const auto& c : cases) EXPECT_EQ(clipboard_text_answer(c.text, 8), c.expected) << (c.text ? c.text : "(null)");
}

TEST(ClipboardText, DefaultLimitIsSixteenMiB) {
  std::string text(kClipboardTextBytes, 'x');
  EXPECT_EQ(clipboard_text_answer(text.c_str())->size(), kClipboardTextBytes);
  text.push_back('x');
  EXPECT_EQ(clipboard_text_answer(text.c_str()), ClipboardText(std::unexpected("too_large")));
}

}  // namespace
}  // namespace desktop
