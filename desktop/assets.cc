/*
 * Turns a request path into the contents and MIME type of an embedded file. serve_asset normalises
 * the path and tries candidates in turn against an AssetTable, whose index finds the entry and
 * whose get decompresses it anew on each call, with no cache. A missing path and a stream that
 * fails to decode both come back as nothing, so the search simply moves on to the next candidate.
 */
#include "desktop/assets.h"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace desktop {

// The index keys and entries_ are views, so the entry array and its path text must outlive the
// table. For a duplicate path emplace keeps the first entry.
AssetTable::AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {
  index_.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) index_.emplace(entries[i].path, i);
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  auto it = index_.find(path);
  if (it == index_.end()) return std::nullopt;
  std::string out;
  if (!brotli_decompress(entries_[it->second].data, out)) return std::nullopt;
  return out;
}

// On failure `out` may hold part of the output, so callers must discard it, as get does.
bool brotli_decompress(std::span<const std::uint8_t> data, std::string& out) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return false;
  out.clear();
  std::size_t available_in = data.size();
  const std::uint8_t* next_in = data.data();
  std::array<std::uint8_t, 64 * 1024> buffer;
  for (;;) {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    // Bytes left over after the end of the stream make the whole input invalid.
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return available_in == 0;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return false;  // error, or the stream ended early
  }
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the "%"; a cut-off or non-hex escape is copied as it stands.
    // Decoding runs once: "%2541" gives "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string mime_type(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // A dot before the last slash belongs to a folder, so "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  auto ext = path.substr(dot + 1);
  static const std::unordered_map<std::string_view, std::string_view> types = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  };
  // The match is case-sensitive: "PNG" falls back to the octet-stream type.
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : std::string(it->second);
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view raw = request_path;
  // Dropped before decoding, so a final "%2F" survives as a slash in the path.
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  const std::string candidates[] = {
      "/" + path,
      "/" + path + ".html",
      "/" + path + "/index.html",
      "/index.html",
  };
  for (const auto& candidate : candidates) {
    if (auto body = table.get(candidate)) {
      // The type follows the file that answered, not the request: "/guide" served from
      // "/guide.html" is text/html.
      return ServedAsset{candidate, std::move(*body), mime_type(candidate)};
    }
  }
  return std::nullopt;
}

}  // namespace desktop
