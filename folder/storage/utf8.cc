// UTF-8 validation of file contents, the hot loop of every text read. Vector form after
// Keiser and Lemire, "Validating UTF-8 In Less Than One Instruction Per Byte" (2021): each byte
// pair is classified by three 16-entry tables, and an error bit survives only where the pair
// is ill-formed; continuation bytes owed to a three- or four-byte lead are checked apart.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "folder/storage/detail.h"
#include "folder/storage/utf8.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace storage::detail {

bool valid_utf8_scalar(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  while (p < end) {
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (w & kHigh) break;
        p += 8;
      }
    } else if (c < 0xE0) {
      if (c < 0xC2 || end - p < 2 || (p[1] & 0xC0) != 0x80) return false;  // C0, C1: overlong
      p += 2;
    } else if (c < 0xF0) {
      if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
      if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) return false;  // overlong, surrogate
      p += 3;
    } else {
      if (c > 0xF4 || end - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) {
        return false;
      }
      if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) return false;  // overlong, > U+10FFFF
      p += 4;
    }
  }
  return true;
}

#if defined(__x86_64__)

namespace {

constexpr std::uint8_t kTooShort = 1 << 0;   // a lead not followed by a continuation
constexpr std::uint8_t kTooLong = 1 << 1;    // a continuation after ASCII
constexpr std::uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;   // F4 90.., F5..
constexpr std::uint8_t kSurrogate = 1 << 4;  // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;  // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;  // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;   // two continuations in a row
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

__attribute__((target("ssse3"))) inline __m128i lookup(__m128i nibbles, const std::uint8_t (&table)[16]) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)), nibbles);
}

__attribute__((target("ssse3"))) inline __m128i block_errors(__m128i input, __m128i previous) {
  static constexpr std::uint8_t byte1_high[16] = {
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
      kTwoConts, kTwoConts, kTwoConts, kTwoConts,
      kTooShort | kOverlong2,
      kTooShort,
      kTooShort | kOverlong3 | kSurrogate,
      kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
  static constexpr std::uint8_t byte1_low[16] = {
      kCarry | kOverlong3 | kOverlong2 | kOverlong4,
      kCarry | kOverlong2,
      kCarry,
      kCarry,
      kCarry | kTooLarge,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000};
  static constexpr std::uint8_t byte2_high[16] = {
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
      kTooShort, kTooShort, kTooShort, kTooShort};
  const __m128i low4 = _mm_set1_epi8(0x0F);
  __m128i prev1 = _mm_alignr_epi8(input, previous, 15);
  __m128i special = _mm_and_si128(
      _mm_and_si128(lookup(_mm_and_si128(_mm_srli_epi16(prev1, 4), low4), byte1_high),
                    lookup(_mm_and_si128(prev1, low4), byte1_low)),
      lookup(_mm_and_si128(_mm_srli_epi16(input, 4), low4), byte2_high));
  // The second and third byte after a three- or four-byte lead must be continuations.
  __m128i prev2 = _mm_alignr_epi8(input, previous, 14);
  __m128i prev3 = _mm_alignr_epi8(input, previous, 13);
  __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  __m128i owed = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_xor_si128(owed, special);
}

// Non-zero where a sequence begun in the last three bytes of a block is still open.
__attribute__((target("ssse3"))) inline __m128i open_at_end(__m128i input) {
  const __m128i max = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                                    static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  return _mm_subs_epu8(input, max);
}

__attribute__((target("ssse3"))) bool valid_utf8_vector(std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  __m128i previous = _mm_setzero_si128();
  __m128i error = _mm_setzero_si128();
  __m128i incomplete = _mm_setzero_si128();
  auto step = [&](__m128i input) {
    if (_mm_movemask_epi8(input) == 0) {
      error = _mm_or_si128(error, incomplete);  // ASCII: nothing may be left open before it
    } else {
      error = _mm_or_si128(error, block_errors(input, previous));
      incomplete = open_at_end(input);
    }
    previous = input;
  };
  while (left >= 16) {
    step(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    left -= 16;
  }
  if (left > 0) {
    // Zero padding is ASCII, so a sequence cut by the end shows as too short.
    alignas(16) char tail[16] = {};
    std::memcpy(tail, p, left);
    step(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
  }
  error = _mm_or_si128(error, incomplete);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}

const bool have_ssse3 = __builtin_cpu_supports("ssse3");

}  // namespace

#endif

}  // namespace storage::detail

namespace storage {

bool valid_utf8(std::string_view text) {
#if defined(__x86_64__)
  if (detail::have_ssse3) return detail::valid_utf8_vector(text);
#endif
  return detail::valid_utf8_scalar(text);
}

}  // namespace storage

namespace storage::detail {

bool valid_text(std::string_view text) {
  return std::memchr(text.data(), 0, text.size()) == nullptr && valid_utf8(text);
}

}  // namespace storage::detail
