/*
 * Parses text into a normalised URL by the WHATWG rules that browsers follow, and filters links
 * meant to be opened outside the program. parse_url decodes the text to code points and walks them
 * through a state machine that fills a Url, handing host text to parse_host, which yields an IPv6,
 * IPv4, domain or opaque host. Each part is percent-encoded with the set for its place, and href
 * is then rebuilt from the parts rather than copied from the input. external_target builds on this
 * and returns the rebuilt form of acceptable web links.
 */
#include "native/lib/url.h"

#include <unicode/uidna.h>

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace shell {
namespace {

// One past the last Unicode code point, so no decoded character can be mistaken for the end of
// input.
constexpr char32_t kEof = 0x110000;
constexpr char32_t kReplacement = 0xFFFD;

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  // Setting bit 0x20 folds upper case onto lower: "B" is 0x42, becomes 0x62, and gives 11. Callers
  // must have checked is_hex first.
  return static_cast<int>((c | 0x20) - 'a' + 10);
}
// Folds ASCII only and ignores the locale; bytes of multi-byte characters pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Decodes UTF-8, replacing each maximal invalid subsequence with U+FFFD, as a text decoder does.
std::u32string decode_utf8(std::string_view in) {
  std::u32string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int need = 0;
    char32_t cp = 0;
    // Bounds for the next continuation byte only. Some lead bytes narrow them for the byte right
    // after the lead, and the loop then widens them again.
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms; they fall through
    // to the replacement branch.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      // A lower second byte would be an overlong form of a code point below U+0800.
      if (b == 0xE0) lo = 0xA0;
      // A higher second byte would encode a surrogate, U+D800 to U+DFFF.
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      // A lower second byte would be an overlong form of a code point below U+10000.
      if (b == 0xF0) lo = 0x90;
      // A higher second byte would pass U+10FFFF.
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    ++i;
    bool ok = true;
    for (int k = 0; k < need; ++k) {
      if (i >= in.size()) {
        ok = false;
        break;
      }
      auto c = static_cast<unsigned char>(in[i]);
      // The offending byte is not consumed, so the outer loop reads it afresh: E2 82 41 gives
      // U+FFFD and then "A".
      if (c < lo || c > hi) {
        ok = false;
        break;
      }
      lo = 0x80;
      hi = 0xBF;
      // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (c & 0x3F);
      ++i;
    }
    out.push_back(ok ? cp : kReplacement);
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 takes this branch: 0xE9 >> 6 is 3, giving C3, and the low six bits 0x29 give A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_percent_byte(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0xF]);
}

// The percent-encode sets, each a superset of the one before it.
enum class EncodeSet { c0, fragment, query, special_query, path, userinfo };

// Pick a set by its name, not by its position: fragment encodes the backquote that query leaves
// alone, and special_query encodes the apostrophe that path leaves alone.
bool in_set(char32_t c, EncodeSet set) {
  // Controls, DEL and all non-ASCII are encoded in every set, so a character that passes is
  // printable ASCII and fits a char.
  if (c < 0x20 || c > 0x7E) return true;
  auto has = [c](std::u32string_view chars) { return chars.find(c) != std::u32string_view::npos; };
  switch (set) {
    case EncodeSet::c0:
      return false;
    case EncodeSet::fragment:
      return has(U" \"<>`");
    case EncodeSet::query:
      return has(U" \"#<>");
    case EncodeSet::special_query:
      return has(U" \"#<>'");
    case EncodeSet::path:
      return has(U" \"#<>?`{}");
    case EncodeSet::userinfo:
      return has(U" \"#<>?`{}/:;=@[\\]^|");
  }
  return true;
}

void percent_encode(std::string& out, char32_t c, EncodeSet set) {
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  // Encodes the UTF-8 bytes, so U+00E9 becomes "%C3%A9". No set contains "%", so escapes already
  // in the input stay as they are instead of being encoded twice.
  for (unsigned char b : bytes) append_percent_byte(out, b);
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both digits must lie inside the text; "%4" at the end or "%zz" is kept literally.
    if (in[i] == '%' && i + 2 < in.size() && is_hex(static_cast<unsigned char>(in[i + 1])) &&
        is_hex(static_cast<unsigned char>(in[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(in[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(in[i + 2]))));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// "%" is absent here, so opaque hosts may carry escapes; is_forbidden_domain adds it for mapped
// domains, whose escapes are already decoded.
bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7F;
}

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// file has no default port and needs its own test.
bool is_special(std::string_view scheme) { return default_port(scheme) || scheme == "file"; }

// ---- hosts ----------------------------------------------------------------------------------

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out.push_back('.');
  }
  return out;
}

// One part of a dotted address: decimal, "0x" hexadecimal or "0" octal. Values saturate so
// that an oversized part still fails the range checks instead of wrapping.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    // "0x" alone leaves no digits and counts as 0, since the loop below then never runs.
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    // A lone "0" is too short for this branch and stays decimal; "08" comes here and fails on the
    // 8.
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char ch : in) {
    auto c = static_cast<unsigned char>(ch);
    int digit;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (radix == 10 && is_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // Growth stops once the value reaches 2^40. The largest result is below 2^44, so nothing
    // overflows, yet it stays above every limit that parse_ipv4 checks, and later digits are still
    // validated.
    if (value < (std::uint64_t{1} << 40)) value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

// Returns at least one part, possibly empty, so callers may use back() unchecked. The parts are
// views into the argument, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view in) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = in.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(in.substr(start));
      return parts;
    }
    parts.push_back(in.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a domain has to be an IPv4 address. One trailing dot is ignored, as in
// "1.2.3.4.".
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  // Digits alone suffice, even if they are no valid number: "a.09" counts as numeric and is then
  // refused by parse_ipv4 instead of passing as a name.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<std::string, std::string> parse_ipv4(std::string_view in) {
  auto parts = split_dots(in);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::unexpected("invalid IPv4 address");
    numbers.push_back(*n);
  }
  // All parts but the last stand for a single byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::unexpected("invalid IPv4 address");
  // The last part fills the bytes that remain, so with two parts it may go up to 2^24 - 1. The
  // list is never empty here, because split_dots gives a part and the pop above keeps one.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size()))))
    return std::unexpected("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return serialize_ipv4(static_cast<std::uint32_t>(address));
}

std::expected<std::string, std::string> parse_ipv6(std::string_view in) {
  // Takes the text without brackets and returns it with them. Pieces are filled from the left;
  // untouched ones stay zero, which is what "::" stands for.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  // Index of the first piece after "::". The "::" itself uses up one piece, so it stands for at
  // least one zero.
  std::optional<int> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> char32_t { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof; };
  auto fail = [] { return std::unexpected(std::string("invalid IPv6 address")); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    // Guards the array index before any further piece is read.
    if (piece == 8) return fail();
    if (at(p) == ':') {
      // A second "::" would leave the number of zeros ambiguous.
      if (compress) return fail();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // Stops after four digits; a fifth is then neither ":" nor the end and fails below.
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return fail();
      // The digits were read as hexadecimal, so step back and read them again as decimal.
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return fail();
      int seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> v4;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            return fail();
          }
        }
        if (!is_digit(at(p))) return fail();
        while (is_digit(at(p))) {
          unsigned digit = at(p) - '0';
          if (!v4) {
            v4 = digit;
          } else if (*v4 == 0) {
            // A further digit after a leading zero, as in "01", is refused.
            return fail();
          } else {
            *v4 = *v4 * 10 + digit;
          }
          if (*v4 > 255) return fail();
          ++p;
        }
        // Two decimal parts share a piece: 192.168 gives 192 * 256 + 168, or 0xC0A8.
        address[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + *v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return fail();
      // The inner loop ran to the end of the text, so nothing is left for the outer one.
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon may not end the address; in "1::" a second colon follows and is handled on
      // the next round.
      if (at(p) == kEof) return fail();
    } else if (at(p) != kEof) {
      return fail();
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces after "::" to the right end, last one first. For "1::2" compress is 2 and
    // piece is 3, so one swap brings the 2 from index 2 to index 7.
    int swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)], address[static_cast<std::size_t>(*compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail();
  }

  // The first longest run of two or more zero pieces is written as "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    // The strict comparison keeps the first of two equal runs, and starting from length 1 leaves a
    // lone zero written as "0".
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // After an earlier piece one colon is already written, so only a run at the very start needs
      // both.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    unsigned v = address[static_cast<std::size_t>(i)];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned nibble = (v >> shift) & 0xF;
      // Drops leading zeros but always writes the last digit: 0x00A0 gives "a0" and 0 gives "0".
      if (nibble || started || shift == 0) {
        out.push_back(kHex[nibble]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// UTS #46 processing as browsers apply it: non-transitional, Bidi and joiner rules checked,
// hyphen placement and DNS lengths not checked, STD3 rules off.
class Idna {
 public:
  Idna() {
    UErrorCode status = U_ZERO_ERROR;
    uts46_ = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    // Without the handle to_ascii refuses every name, so a failed set-up rejects hosts rather than
    // letting them through unmapped.
    if (U_FAILURE(status)) uts46_ = nullptr;
  }
  ~Idna() {
    if (uts46_) uidna_close(uts46_);
  }
  // The object owns the handle; a copy would close it twice.
  Idna(const Idna&) = delete;
  Idna& operator=(const Idna&) = delete;

  std::optional<std::string> to_ascii(const std::string& domain) const {
    if (!uts46_) return std::nullopt;
    // Length, empty-label and hyphen errors are tolerated; any other error bit refuses the name.
    static constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                              UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                              UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      int32_t n = uidna_nameToASCII_UTF8(uts46_, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                         static_cast<int32_t>(out.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU returns the length it needs, so the second attempt gets a buffer of that
        // size.
        out.assign(static_cast<std::size_t>(n), '\0');
        continue;
      }
      if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return std::nullopt;
      out.resize(static_cast<std::size_t>(n));
      return out;
    }
    return std::nullopt;
  }

 private:
  UIDNA* uts46_ = nullptr;
};

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // Plain ASCII without punycode labels needs no mapping beyond lower case.
  bool ascii = true;
  for (unsigned char c : domain) ascii = ascii && c < 0x80;
  bool punycode = false;
  if (ascii) {
    for (auto label : split_dots(domain)) {
      // An ASCII label that starts with "xn--" still has to go through ICU, which validates the
      // punycode.
      if (label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-')
        punycode = true;
    }
  }
  std::string result;
  if (ascii && !punycode) {
    result = domain;
    for (char& c : result) c = lower(c);
  } else {
    // Created on first need and then shared; the language makes this initialisation happen once
    // even with several threads.
    static const Idna idna;
    auto mapped = idna.to_ascii(domain);
    if (!mapped) return std::nullopt;
    result = std::move(*mapped);
  }
  if (result.empty()) return std::nullopt;
  // Checked after decoding and mapping, since both can produce delimiters: "a%2Fb" arrives here as
  // "a/b" and is refused.
  for (unsigned char c : result)
    if (is_forbidden_domain(c)) return std::nullopt;
  return result;
}

// Parses the host text of an authority into its serialised form. `opaque` is for the hosts
// of non-special schemes, which are only percent-encoded, never mapped.
std::expected<std::string, std::string> parse_host(std::string_view in, bool opaque) {
  // Brackets mean IPv6 for opaque hosts as well, so this comes before the split by kind.
  if (!in.empty() && in.front() == '[') {
    if (in.size() < 2 || in.back() != ']') return std::unexpected("invalid IPv6 address");
    return parse_ipv6(in.substr(1, in.size() - 2));
  }
  if (opaque) {
    std::string out;
    for (char ch : in) {
      auto c = static_cast<unsigned char>(ch);
      if (is_forbidden_host(c)) return std::unexpected("invalid host");
      if (c < 0x20 || c > 0x7E) {
        append_percent_byte(out, c);
      } else {
        out.push_back(ch);
      }
    }
    return out;
  }
  std::string domain;
  // Escapes are undone before UTF-8 is decoded, because they may spell out one character together:
  // "%C3%A9" becomes U+00E9 and is then mapped.
  for (char32_t c : decode_utf8(percent_decode(in))) append_utf8(domain, c);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::unexpected("invalid host");
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return std::move(*ascii);
}

// ---- the parser ------------------------------------------------------------------------------

bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) { return is_drive_letter(s) && s[1] == ':'; }

bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}
// Segments keep their escapes, so an encoded dot has to be recognised in either letter case.
bool is_single_dot(std::string_view s) { return s == "." || ieq(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

std::size_t count_code_points(std::string_view s) {
  std::size_t n = 0;
  // Counts the bytes that are not continuation bytes, one per character.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Where the parser stands. A state that must hand its current character on steps p back by one, so
// that the next state reads it again.
enum class State {
  scheme_start,
  scheme,
  special_authority_slashes,
  special_authority_ignore_slashes,
  path_or_authority,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

bool is_c0_or_space(char32_t c) { return c <= 0x20; }

}  // namespace

// There is no base URL, so relative text fails with "missing scheme". On error only the reason
// comes back and the partly filled url is dropped.
std::expected<Url, std::string> parse_url(std::string_view raw) {
  // Outer C0 controls and spaces go; tabs and newlines go wherever they are.
  std::u32string in;
  {
    std::u32string decoded = decode_utf8(raw);
    std::size_t begin = 0, end = decoded.size();
    while (begin < end && is_c0_or_space(decoded[begin])) ++begin;
    while (end > begin && is_c0_or_space(decoded[end - 1])) --end;
    for (std::size_t i = begin; i < end; ++i)
      if (decoded[i] != '\t' && decoded[i] != '\n' && decoded[i] != '\r') in.push_back(decoded[i]);
  }

  Url url;
  std::vector<std::string> segments;
  bool opaque_path = false;
  std::string opaque;
  // Collects the current token as UTF-8; each state empties it before handing over, apart from the
  // drive letter case in file_host.
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = false;
  State state = State::scheme_start;

  const auto n = static_cast<std::ptrdiff_t>(in.size());
  // Out-of-range positions read as kEof, so looking ahead at p + 1 needs no check.
  auto at = [&](std::ptrdiff_t i) -> char32_t { return i >= 0 && i < n ? in[static_cast<std::size_t>(i)] : kEof; };
  auto fail = [](const char* why) { return std::unexpected(std::string(why)); };

  auto shorten_path = [&] {
    if (url.scheme_ == "file" && segments.size() == 1 && is_normalized_drive_letter(segments[0])) return;
    if (!segments.empty()) segments.pop_back();
  };

  // Runs one step past the last character, with c as kEof, so that the state then active can
  // finish its token.
  for (std::ptrdiff_t p = 0;; ++p) {
    const char32_t c = at(p);
    switch (state) {
      case State::scheme_start:
        if (!is_alpha(c)) return fail("missing scheme");
        buffer.push_back(lower(static_cast<char>(c)));
        state = State::scheme;
        break;

      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(lower(static_cast<char>(c)));
        } else if (c == ':') {
          // A moved-from string has an unspecified value, hence the clear that follows.
          url.scheme_ = std::move(buffer);
          buffer.clear();
          special = is_special(url.scheme_);
          // Tested before special, which is true for file as well.
          if (url.scheme_ == "file") {
            state = State::file;
          } else if (special) {
            state = State::special_authority_slashes;
          } else if (at(p + 1) == '/') {
            state = State::path_or_authority;
            // Skips the slash just seen; path_or_authority then looks for a second one, which
            // would introduce a host.
            ++p;
          } else {
            // As with "mailto:a@b": there is no host, and the path is kept as one string without
            // segments.
            opaque_path = true;
            state = State::opaque_path;
          }
        } else {
          return fail("missing scheme");
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::authority:
        if (c == '@') {
          // Another "@" shows that the earlier one belonged to the credentials: "a@b@c" gives the
          // user name "a%40b" and the host "c".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char32_t cp : decode_utf8(buffer)) {
            // Only the first colon separates; in "u:p:q@h" the password becomes "p%3Aq".
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password_ : url.username_, cp, EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail("missing host");
          p -= static_cast<std::ptrdiff_t>(count_code_points(buffer)) + 1;
          buffer.clear();
          state = State::host;
        } else {
          append_utf8(buffer, c);
        }
        break;

      case State::host:
        // Colons inside brackets belong to an IPv6 address and do not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("missing host");
          auto host = parse_host(buffer, !special);
          if (!host) return std::unexpected(host.error());
          url.host_ = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return fail("missing host");
          auto host = parse_host(buffer, !special);
          if (!host) return std::unexpected(host.error());
          url.host_ = std::move(*host);
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          append_utf8(buffer, c);
        }
        break;

      case State::port:
        if (is_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checking after each digit keeps the number small, however long the digits run.
              if (port > 65535) return fail("port out of range");
            }
            auto fallback = default_port(url.scheme_);
            if (fallback && static_cast<std::uint32_t>(*fallback) == port) {
              url.port_.reset();
            } else {
              url.port_ = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return fail("invalid port");
        }
        break;

      case State::file:
        url.host_ = "";
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_drive_letter(buffer)) {
            // "file://C:/x" names a drive, not a host: the letter stays in the buffer as the
            // first path segment.
            state = State::path;
          } else if (buffer.empty()) {
            url.host_ = "";
            state = State::path_start;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::unexpected(host.error());
            url.host_ = *host == "localhost" ? std::string() : std::move(*host);
            buffer.clear();
            state = State::path_start;
          }
        } else {
          append_utf8(buffer, c);
        }
        break;

      case State::path_start:
        if (special) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query_ = "";
          state = State::query;
        } else if (c == '#') {
          url.fragment_ = "";
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;

      case State::path: {
        const bool slash = c == '/' || (special && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          if (is_double_dot(buffer)) {
            shorten_path();
            // A dot segment that ends the path leaves an empty segment behind for the trailing
            // slash: "/a/b/.." becomes "/a/".
            if (!slash) segments.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) segments.emplace_back();
          } else {
            // "C|" becomes "C:", the form that shorten_path looks for.
            if (url.scheme_ == "file" && segments.empty() && is_drive_letter(buffer)) buffer[1] = ':';
            segments.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query_ = "";
            state = State::query;
          } else if (c == '#') {
            url.fragment_ = "";
            state = State::fragment;
          }
        } else {
          percent_encode(buffer, c, EncodeSet::path);
        }
        break;
      }

      case State::opaque_path:
        if (c == '?') {
          url.query_ = "";
          state = State::query;
        } else if (c == '#') {
          url.fragment_ = "";
          state = State::fragment;
        } else if (c != kEof) {
          // Only controls and non-ASCII are encoded here; spaces and quotes stay.
          percent_encode(opaque, c, EncodeSet::c0);
        }
        break;

      case State::query:
        if (c == '#' || c == kEof) {
          // Encoding waits for the whole query. Each transition into this state has set query_ to
          // an empty string, so the dereference below is valid.
          for (char32_t cp : decode_utf8(buffer))
            percent_encode(*url.query_, cp, special ? EncodeSet::special_query : EncodeSet::query);
          buffer.clear();
          if (c == '#') {
            url.fragment_ = "";
            state = State::fragment;
          }
        } else {
          append_utf8(buffer, c);
        }
        break;

      case State::fragment:
        if (c != kEof) percent_encode(*url.fragment_, c, EncodeSet::fragment);
        break;
    }
    // A state that stepped back at the end has p below n here, so the next state still gets to see
    // kEof.
    if (p >= n) break;
  }

  // Input that ended before the scheme's ":" never became a URL.
  if (url.scheme_.empty()) return fail("missing scheme");

  if (opaque_path) {
    url.path_ = std::move(opaque);
  } else {
    // A slash precedes each segment, so no segments give an empty path and one empty segment gives
    // "/".
    for (const auto& segment : segments) {
      url.path_.push_back('/');
      url.path_ += segment;
    }
  }

  std::string& href = url.href_;
  href = url.scheme_ + ":";
  // A host that is present but empty still writes "//"; only an absent one leaves it out.
  if (url.host_) {
    href += "//";
    if (!url.username_.empty() || !url.password_.empty()) {
      href += url.username_;
      // An empty password loses its colon: "u:@h" is written "u@h".
      if (!url.password_.empty()) href += ":" + url.password_;
      href += "@";
    }
    href += *url.host_;
    if (url.port_) href += ":" + std::to_string(*url.port_);
  } else if (!opaque_path && segments.size() > 1 && segments[0].empty()) {
    // Keeps "//" at the start of such a path from reading as an authority.
    href += "/.";
  }
  href += url.path_;
  if (url.query_) href += "?" + *url.query_;
  if (url.fragment_) href += "#" + *url.fragment_;
  return url;
}

// Accepts only http and https with a host and without credentials, and gives the same error code
// for every refusal.
std::expected<std::string, std::string> external_target(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return std::unexpected("invalid_url");
  if (url->scheme() != "http" && url->scheme() != "https") return std::unexpected("invalid_url");
  if (!url->host() || url->host()->empty()) return std::unexpected("invalid_url");
  if (!url->username().empty() || !url->password().empty()) return std::unexpected("invalid_url");
  // Returns the normalised form, so the caller gets the URL that was checked and not the raw text.
  return url->href();
}

}  // namespace shell
