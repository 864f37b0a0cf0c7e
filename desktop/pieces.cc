/*
 * Turns a request path into a piece's token and offset or an upload's ticket, or into nothing when
 * a part deviates. The results are views into the caller's path, so that string must outlive them.
 */
#include "desktop/pieces.h"

#include <charconv>

#include "desktop/held.h"

namespace desktop {

std::optional<PiecePath> piece_path(std::string_view path) {
  if (!path.starts_with(kPiecePath)) return std::nullopt;
  path.remove_prefix(kPiecePath.size());
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos || !is_lower_uuid(path.substr(0, slash))) return std::nullopt;
  const std::string_view digits = path.substr(slash + 1);
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  std::uint64_t at = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), at);
  // from_chars reports overflow, and stops early at a stray character: for "1x" end points at the
  // x.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return PiecePath{path.substr(0, slash), at};
}

std::optional<std::string_view> upload_ticket(std::string_view path) {
  if (!path.starts_with(kUploadPath)) return std::nullopt;
  path.remove_prefix(kUploadPath.size());
  if (!is_lower_uuid(path)) return std::nullopt;
  return path;
}

}  // namespace desktop
