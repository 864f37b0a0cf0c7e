/*
 * Makes random version 4 UUIDs from the kernel's generator and checks UUID text by shape alone, so
 * is_uuid does not look at the version or variant digits.
 */
#include "folder/storage/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace storage {

std::string new_uuid() {
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    // A call may be interrupted or return fewer bytes than asked, so filling resumes at got.
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::system_category(), "getrandom");
    }
    got += static_cast<std::size_t>(n);
  }
  // Version and variant bits are forced: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before these bytes land at text positions 8, 13, 18 and 23, where is_uuid expects
    // them.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out;
}

bool is_uuid(std::string_view text, UuidDigits digits) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
      continue;
    }
    const bool lower_hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    const bool upper_hex = c >= 'A' && c <= 'F';
    if (!lower_hex && !(upper_hex && digits == UuidDigits::any_case)) return false;
  }
  return true;
}

}  // namespace storage
