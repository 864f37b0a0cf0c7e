/*
 * Judges names, paths and small JSON records from their text. Names are decoded code point by code
 * point with a local UTF-8 decoder, and a path is accepted only when each of its components passes
 * the name check. Metadata paths are matched against fixed forms first and fall back on the page
 * rules. Name comparison goes through ICU: NFC alone for the case-sensitive form, NFC and then
 * folding for the case-ignoring one. The record parsers share a reader that checks structure in
 * one pass and builds the value in a second.
 */
#include "folder/storage/policy.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "folder/storage/detail.h"
#include "folder/storage/uuid.h"

namespace storage {

namespace detail {

namespace {

// Decodes one code point at text[i]; returns its length, or 0 when ill-formed.
std::size_t decode(std::string_view text, std::size_t i, char32_t& cp) {
  // The cast matters where char is signed: a byte such as 0xC2 would otherwise be negative and
  // miss the range tests below.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  unsigned char c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t n;
  char32_t min;
  // 0xC0 and 0xC1 are left out because they could encode only values below 0x80. For C2 A0 the
  // lead gives 2, and (2 << 6) | 0x20 is 0xA0.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the continuation bytes without a bounds check of its
  // own.
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // Catches what the lead byte alone can't: E0 9F BF decodes to 0x7FF, below its minimum of 0x800;
  // ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool ascii_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ICU owns the instance, so callers must not delete it. The static is initialised once, even when
// several threads arrive together.
const icu::Normalizer2* nfc() {
  static const icu::Normalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    return icu::Normalizer2::getNFCInstance(status);
  }();
  return instance;
}

// Normalizing first makes composed and decomposed spellings fold alike. If normalization fails,
// the text is folded as it stands.
icu::UnicodeString folded(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString n = nfc()->normalize(s, status);
  if (U_FAILURE(status)) n = s;
  n.foldCase();
  return n;
}

}  // namespace


// Well-formed text comes back byte for byte; other text takes a round trip through UTF-16, where
// ICU puts U+FFFD in place of what it can't decode.
std::string replace_ill_formed(std::string_view text) {
  if (valid_utf8(text)) return std::string(text);
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toUTF8String(out);
  return out;
}

}  // namespace detail

std::string case_key(std::string_view text) {
  std::string out;
  detail::folded(text).toUTF8String(out);
  return out;
}

namespace detail {

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return folded(a) == folded(b);
}

// Both views point into the caller's text. "notes/x/b.md" gives "notes/x" and "b.md". An empty
// folder stands for the root, but "/b.md" gives one too, so the path has to be validated
// beforehand.
std::pair<std::string_view, std::string_view> split_path(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view{}, path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace detail

namespace {

// Plain arithmetic keeps the result independent of the locale and leaves the bytes of multi-byte
// characters alone.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Only the part before the first dot counts, so "con.txt" is compared as "CON". "CON .md" keeps
// its blank in the stem and doesn't match.
bool device_stem(std::string_view name) {
  std::string stem(name.substr(0, std::min(name.find('.'), name.size())));
  for (char& c : stem) c = ascii_upper(c);
  static constexpr std::array<std::string_view, 7> fixed = {"AUX", "CON", "PRN", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
  if (std::find(fixed.begin(), fixed.end(), stem) != fixed.end()) return true;
  // Also keeps substr(3) below from being asked for a position past the end, which would throw.
  if (stem.size() < 4) return false;
  std::string_view head = std::string_view(stem).substr(0, 3);
  if (head != "COM" && head != "LPT") return false;
  std::string_view tail = std::string_view(stem).substr(3);
  if (tail.size() == 1) return tail[0] >= '0' && tail[0] <= '9';
  // Superscript one, two and three.
  return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

}  // namespace

bool valid_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  // Counts bytes, not characters: 128 two-byte letters make 256 and are refused.
  if (name.size() > kMaxNameBytes) return false;
  if (name.back() == ' ' || name.back() == '.') return false;
  std::size_t i = 0;
  while (i < name.size()) {
    char32_t cp;
    std::size_t n = detail::decode(name, i, cp);
    if (n == 0) return false;
    // Tests the decoded value, not bytes: C2 85 is U+0085 and refused, while C2 A0 is U+00A0 and
    // passes.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
    switch (cp) {
      case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
        return false;
      default: break;
    }
    i += n;
  }
  if (device_stem(name)) return false;
  static constexpr std::array<std::string_view, 5> build = {"dist", "build", "target", "__pycache__", "node_modules"};
  // The longest entry, "node_modules", has 12 bytes, so longer names skip the copy. A longer entry
  // in the list needs this bound raised with it.
  if (name.size() <= 12) {
    std::string lower = ascii_lowered(name);
    if (std::find(build.begin(), build.end(), lower) != build.end()) return false;
  }
  return true;
}

std::optional<std::string_view> valid_relative_path(std::string_view path) {
  if (path.size() > kMaxPathBytes) return std::nullopt;
  // Separators plus one is the number of components: 63 slashes are accepted, 64 are not.
  if (std::count(path.begin(), path.end(), '/') + 1 > static_cast<std::ptrdiff_t>(kMaxPathComponents)) {
    return std::nullopt;
  }
  std::size_t start = 0;
  // Empty components reach valid_name and fail there, which covers leading, doubled and trailing
  // slashes. For "a/" the second round starts at 2, finds no slash and tests an empty name.
  while (true) {
    std::size_t slash = path.find('/', start);
    std::string_view name = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!valid_name(name)) return std::nullopt;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return path;
}

// Folders are not cut off first, so "dir.md/file" yields "md/file", which matches no known
// extension.
std::string extension_of(std::string_view path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == path.size()) return {};
  return ascii_lowered(path.substr(dot + 1));
}

bool is_text_path(std::string_view path) {
  std::string ext = extension_of(path);
  return ext == "md" || ext == "markdown" || ext == "txt";
}

bool is_media_path(std::string_view path) {
  static const std::set<std::string, std::less<>> media = {
      "png", "jpg", "jpeg", "jpe", "jfif", "gif", "webp", "avif", "apng", "svg", "bmp", "dib", "ico",
      "tif", "tiff", "psd", "tga", "jp2", "j2k", "ppm", "pgm", "pbm", "jxl", "heif", "heic", "raw",
      "dng", "cr2", "nef", "arw", "mp3", "wav", "ogg", "m4a", "mp4", "webm", "pdf"};
  std::string ext = extension_of(path);
  return !ext.empty() && media.contains(ext);
}

// The .quillfen forms have to be handled before valid_relative_path, which refuses a component
// with a leading dot. Matching is case-sensitive, and the view returned points into the argument.
Result<std::string_view> metadata_kind(std::string_view path) {
  constexpr std::string_view prefix = ".quillfen/";
  if (path == ".quillfen/project.json") return path;
  if (path.starts_with(prefix)) {
    std::string_view rest = path.substr(prefix.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::unexpected(FolderError::bad_path());
    std::string_view folder = rest.substr(0, slash);
    std::string_view file = rest.substr(slash + 1);
    if (folder != "pages" && folder != "boards" && folder != "tasks") return std::unexpected(FolderError::bad_path());
    // The suffix test comes first so that size() - 5 can't wrap around.
    if (!file.ends_with(".json") || !is_uuid(file.substr(0, file.size() - 5), UuidDigits::lower_case)) {
      return std::unexpected(FolderError::bad_path());
    }
    return path;
  }
  // The extension is judged before the shape, so a malformed path that isn't text is reported as
  // Unsupported, not BadPath.
  if (!is_text_path(path)) return std::unexpected(FolderError::unsupported());
  if (!valid_relative_path(path)) return std::unexpected(FolderError::bad_path());
  return path;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // NFC leaves ASCII unchanged, so two differing ASCII names can't match. Both must be ASCII for
  // this shortcut: U+212A, the Kelvin sign, normalizes to a plain "K".
  if (detail::ascii_only(a) && detail::ascii_only(b)) return false;
  return to_nfc(a) == to_nfc(b);
}

std::string to_nfc(std::string_view text) {
  if (detail::ascii_only(text)) return std::string(text);
  const icu::Normalizer2* n = detail::nfc();
  UErrorCode status = U_ZERO_ERROR;
  icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  if (valid_utf8(text)) {
    if (n->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
    // ICU calls do nothing when handed a failed status, so it is cleared before the next attempt.
    status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    n->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_SUCCESS(status)) return out;
    status = U_ZERO_ERROR;
  }
  // Ill-formed input: through UTF-16, which replaces each ill-formed sequence by U+FFFD.
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(piece);
  icu::UnicodeString normal = n->normalize(s, status);
  std::string out;
  (U_SUCCESS(status) ? normal : s).toUTF8String(out);
  return out;
}

namespace {

// Refuses nesting deeper than 128 and duplicated top-level members (all of them, or only the
// names in `watched` when it is non-empty).
class RecordCheck : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit RecordCheck(std::set<std::string> watched) : watched_(std::move(watched)) {}
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // Returning false stops the parser. The 128th open container is accepted and the 129th is
  // refused; objects and arrays share the count.
  bool start_object(std::size_t) override { return ++depth_ <= 128; }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return ++depth_ <= 128; }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    // Depth 1 with a key means the outermost object, so duplicates inside nested objects pass.
    if (depth_ != 1) return true;
    if (!watched_.empty() && !watched_.contains(name)) return true;
    return seen_.insert(name).second;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::set<std::string> watched_;
  std::set<std::string> seen_;
  int depth_ = 0;
};

// The separate checking pass is needed because the parse that builds the value keeps one of
// several equal names without reporting it.
std::optional<nlohmann::json> read_record(std::string_view text, std::set<std::string> watched) {
  // A byte order mark is not JSON text.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  RecordCheck check(std::move(watched));
  // The final true makes the parser demand the end of input after the value, so trailing text
  // fails here.
  if (!nlohmann::json::sax_parse(text, &check, nlohmann::json::input_format_t::json, true)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ProjectMarker> parse_project_marker(std::string_view text) {
  // An empty set watches every top-level name. With duplicates gone, a size of 2 and both lookups
  // succeeding leave no room for an unknown member.
  auto value = read_record(text, {});
  if (!value || !value->is_object() || value->size() != 2) return std::nullopt;
  auto id = value->find("id");
  auto version = value->find("version");
  if (id == value->end() || version == value->end() || !id->is_string() || !version->is_number()) {
    return std::nullopt;
  }
  return ProjectMarker{id->get<std::string>(), version->get<double>()};
}

std::optional<std::string> parse_index_id(std::string_view text) {
  // Only a repeated "id" is refused; other top-level names may occur twice.
  auto value = read_record(text, {"id"});
  if (!value || !value->is_object()) return std::nullopt;
  auto id = value->find("id");
  if (id == value->end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

}  // namespace storage
