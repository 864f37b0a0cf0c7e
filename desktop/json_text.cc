#include "desktop/json_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace desktop {

namespace {

using Json = nlohmann::json;

// Bytes a string cannot hold as they are: control characters, the quote and the backslash; and
// the bytes from 0x80 up, whose sequences are checked before they are copied.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return table;
}();

inline bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence starting at p (a lead byte from 0x80 up), or 0
// when it is not one: no overlong forms, no surrogates, nothing past U+10FFFF.
inline std::size_t sequence_length(const unsigned char* p, std::size_t left) {
  const unsigned c = p[0];
  if (c < 0xC2) return 0;
  if (c < 0xE0) return left >= 2 && continuation(p[1]) ? 2 : 0;
  if (c < 0xF0) {
    if (left < 3) return 0;
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = c == 0xED ? 0x9F : 0xBF;
    return p[1] >= lo && p[1] <= hi && continuation(p[2]) ? 3 : 0;
  }
  if (c < 0xF5) {
    if (left < 4) return 0;
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= lo && p[1] <= hi && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
  }
  return 0;
}

template <typename Out>
void append_escape(unsigned char c, Out& out) {
  switch (c) {
    case '"': out.append("\\\"", 2); return;
    case '\\': out.append("\\\\", 2); return;
    case '\b': out.append("\\b", 2); return;
    case '\f': out.append("\\f", 2); return;
    case '\n': out.append("\\n", 2); return;
    case '\r': out.append("\\r", 2); return;
    case '\t': out.append("\\t", 2); return;
    default: {
      constexpr char hex[] = "0123456789abcdef";
      const char text[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      out.append(text, 6);
    }
  }
}

#if defined(__SSE2__)
// Bytes 0x80 and up compare as negative: these are the signed forms of the bounds.
inline __m128i splat(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }

// From a character boundary, skips the 16-byte blocks of p[i, n) that hold nothing to escape
// and no multi-byte sequences but well-formed two-byte ones (Latin, Greek, Cyrillic text).
// Returns where it stopped: at a byte to handle on its own (an escape, or a sequence the blocks
// do not check), or where fewer than 16 bytes are left.
inline std::size_t skip_blocks(const unsigned char* p, std::size_t i, std::size_t n) {
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    const unsigned escapes =
        (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, splat(0x20)))) & ~high) |
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, splat('"')), _mm_cmpeq_epi8(v, splat('\\')))));
    if ((high | escapes) == 0) {
      i += 16;
      continue;
    }
    // The bytes before the first escape are copied as they are up to the first that is not ASCII,
    // a lead C2..DF with a continuation right after it, or that continuation.
    const unsigned first_escape = escapes ? static_cast<unsigned>(__builtin_ctz(escapes)) : 16;
    const unsigned before = (1u << first_escape) - 1;
    const unsigned leads = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, splat(0xC1)), _mm_cmplt_epi8(v, splat(0xE0)))));
    const unsigned continuations = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, splat(0xC0))));
    const unsigned stray = high & ~(leads | continuations);
    const unsigned paired = (leads & before) << 1;
    const unsigned missing = paired & ~continuations;  // one past a lead
    const unsigned orphans = continuations & ~paired;
    const unsigned stop = (stray | (missing >> 1) | orphans) & before;
    if (stop != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(stop));
      // Most often a character cut by the block's end: it starts the next block.
      if (at == 15) {
        i += 15;
        continue;
      }
      return i + at;
    }
    i += first_escape;
    if (first_escape < 16) return i;
  }
  return i;
}
#endif

// Appends `s` quoted and escaped; false, with `out` partly written, when `s` is not valid UTF-8.
template <typename Out>
bool append_valid_string(std::string_view s, Out& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  out.reserve(out.size() + n + 2);
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  for (;;) {
#if defined(__SSE2__)
    i = skip_blocks(p, i, n);
    if (i + 16 > n) {
      while (i < n && !kSpecial[p[i]]) ++i;
    }
#else
    while (i < n && !kSpecial[p[i]]) ++i;
#endif
    if (i == n) break;
    const unsigned char c = p[i];
    if (c >= 0x80) {
      const std::size_t len = sequence_length(p + i, n - i);
      if (len == 0) return false;
      i += len;  // stays in the run
      continue;
    }
    out.append(s.data() + run, i - run);
    append_escape(c, out);
    run = ++i;
  }
  out.append(s.data() + run, n - run);
  out.push_back('"');
  return true;
}

template <typename Out>
void append_string(std::string_view s, Out& out) {
  const std::size_t mark = out.size();
  if (append_valid_string(s, out)) return;
  // Invalid UTF-8 is rare; the library's own writer decides where the replacement characters go.
  out.resize(mark);
  out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

template <typename Int, typename Out>
void append_integer(Int value, Out& out) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, static_cast<std::size_t>(end - text));
}

template <typename Out>
void append_float(double value, Out& out) {
  if (!std::isfinite(value)) {
    out.append("null", 4);
    return;
  }
  // The library's own shortest round-trip digits, so a number reads as the library writes it.
  char text[64];
  const char* end = nlohmann::detail::to_chars(text, text + sizeof text, value);
  out.append(text, static_cast<std::size_t>(end - text));
}

template <typename Out>
void append_scalar(const Json& value, Out& out) {
  switch (value.type()) {
    case Json::value_t::string: append_string(value.get_ref<const std::string&>(), out); return;
    case Json::value_t::boolean:
      if (value.get<bool>()) out.append("true", 4);
      else out.append("false", 5);
      return;
    case Json::value_t::number_integer: append_integer(value.get<std::int64_t>(), out); return;
    case Json::value_t::number_unsigned: append_integer(value.get<std::uint64_t>(), out); return;
    case Json::value_t::number_float: append_float(value.get<double>(), out); return;
    case Json::value_t::null: out.append("null", 4); return;
    case Json::value_t::object:
    case Json::value_t::array:
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
  }
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Stands in for the text where only its length is wanted.
class Length {
 public:
  void push_back(char) { ++size_; }
  void append(const char*, std::size_t n) { size_ += n; }
  Length& operator+=(const std::string& text) {
    size_ += text.size();
    return *this;
  }
  void reserve(std::size_t) {}
  void resize(std::size_t n) { size_ = n; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// Depth first with a stack of its own: one frame per open object or array.
template <typename Out>
void append_value(const Json& root, Out& out) {
  struct Frame {
    const Json* container;
    Json::object_t::const_iterator member;  // objects: the next member
    std::size_t index = 0;                  // arrays: the next element
  };
  std::vector<Frame> stack;
  const Json* next = &root;
  for (;;) {
    if (next != nullptr) {
      const Json& value = *next;
      next = nullptr;
      if (value.is_object()) {
        out.push_back('{');
        stack.push_back({&value, value.get_ref<const Json::object_t&>().begin()});
      } else if (value.is_array()) {
        out.push_back('[');
        stack.push_back({&value, {}});
      } else {
        append_scalar(value, out);
      }
    }
    if (stack.empty()) return;
    Frame& top = stack.back();
    if (top.container->is_object()) {
      const auto& members = top.container->template get_ref<const Json::object_t&>();
      if (top.member == members.end()) {
        out.push_back('}');
        stack.pop_back();
        continue;
      }
      if (top.member != members.begin()) out.push_back(',');
      append_string(top.member->first, out);
      out.push_back(':');
      next = &top.member->second;
      ++top.member;
    } else {
      const auto& items = top.container->template get_ref<const Json::array_t&>();
      if (top.index == items.size()) {
        out.push_back(']');
        stack.pop_back();
        continue;
      }
      if (top.index != 0) out.push_back(',');
      next = &items[top.index++];
    }
  }
}

// The library's own tree builder, fed only the levels within the bound. A container past it
// becomes null in its parent and everything inside it is passed over.
class BoundedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  BoundedBuilder(Json& root, std::size_t max_depth, bool find_duplicate)
      : dom_(root, false), max_depth_(max_depth), find_duplicate_(find_duplicate) {}

  bool null() { return skipped_at_ != 0 || dom_.null(); }
  bool boolean(bool v) { return skipped_at_ != 0 || dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return skipped_at_ != 0 || dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return skipped_at_ != 0 || dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& text) { return skipped_at_ != 0 || dom_.number_float(v, text); }
  bool string(string_t& v) { return skipped_at_ != 0 || dom_.string(v); }
  bool binary(binary_t& v) { return skipped_at_ != 0 || dom_.binary(v); }
  bool key(string_t& name) {
    if (skipped_at_ != 0) return true;
    if (depth_ <= names_.size()) names_[depth_ - 1] = name;
    if (find_duplicate_ && !members_.back().insert(name).second && !duplicate) duplicate = name;
    return dom_.key(name);
  }
  bool start_object(std::size_t size) { return open(size, true); }
  bool end_object() { return close(true); }
  bool start_array(std::size_t size) { return open(size, false); }
  bool end_array() { return close(false); }
  bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
    return dom_.parse_error(at, token, e);
  }
  bool errored() const { return dom_.is_errored(); }

  std::optional<std::vector<std::string>> too_deep;
  std::optional<std::string> duplicate;

 private:
  bool open(std::size_t size, bool object) {
    ++depth_;
    if (skipped_at_ != 0) return true;
    if (depth_ > max_depth_) {
      skipped_at_ = depth_;
      if (!too_deep) {
        const std::size_t levels = std::min(depth_ - 1, names_.size());
        too_deep.emplace(names_.begin(), names_.begin() + static_cast<std::ptrdiff_t>(levels));
      }
      return dom_.null();
    }
    if (depth_ <= names_.size()) names_[depth_ - 1].clear();
    if (find_duplicate_) members_.emplace_back();  // arrays too, so the stack keeps in step
    return object ? dom_.start_object(size) : dom_.start_array(size);
  }
  bool close(bool object) {
    const std::size_t level = depth_--;
    if (skipped_at_ != 0) {
      if (level == skipped_at_) skipped_at_ = 0;
      return true;
    }
    if (find_duplicate_) members_.pop_back();
    return object ? dom_.end_object() : dom_.end_array();
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::size_t skipped_at_ = 0;  // the level of the container being passed over, or 0
  std::array<std::string, 2> names_;  // the member being read at levels 1 and 2
  bool find_duplicate_;
  std::vector<std::set<std::string>> members_;  // with find_duplicate_: names per open level
};

std::string found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + json_text(value) + "`";
    case Json::value_t::number_float: return "floating point `" + json_text(value) + "`";
    case Json::value_t::string: return "string " + json_text(value);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

void write_json(const nlohmann::json& value, std::string& out) { append_value(value, out); }

std::string json_text(const nlohmann::json& value) {
  std::string out;
  append_value(value, out);
  return out;
}

std::size_t json_size(const nlohmann::json& value) {
  Length length;
  append_value(value, length);
  return length.size();
}

ParsedJson parse_json(std::string_view text, std::size_t max_depth, std::optional<std::string>* duplicate) {
  ParsedJson parsed;
  BoundedBuilder builder(parsed.value, max_depth, duplicate != nullptr);
  const bool ok = Json::sax_parse(text, &builder, Json::input_format_t::json, true);
  if (!ok || builder.errored()) parsed.value = Json(Json::value_t::discarded);
  parsed.too_deep = std::move(builder.too_deep);
  if (duplicate) *duplicate = std::move(builder.duplicate);
  return parsed;
}

bool place_side_strings(Json& value, std::vector<std::string>& side) {
  const std::string mark(kSideMark);
  std::vector<bool> used(side.size(), false);
  std::size_t placed = 0;
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json* at = pending.back();
    pending.pop_back();
    if (at->is_object()) {
      if (auto it = at->find(mark); it != at->end() && at->size() == 1) {
        if (!it->is_number_unsigned()) return false;
        auto k = it->get<std::uint64_t>();
        if (k >= side.size() || used[k]) return false;
        used[k] = true;
        ++placed;
        *at = Json(std::move(side[k]));
        continue;
      }
      for (auto& [name, member] : at->items()) pending.push_back(&member);
    } else if (at->is_array()) {
      for (auto& member : *at) pending.push_back(&member);
    }
  }
  return placed == side.size();
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + found(value) + ", expected " + std::string(expected);
}

}  // namespace desktop
