#pragma once
// Bytes the page hands the host as a request body rather than inside a message: each piece of a
// streamed export is a POST to quillfen://localhost/__export/<token>/<offset>. Inside a message
// the bytes cross as base64 text within JSON text, made and decoded again for every piece. The
// token is the export's own (a fresh random UUID the page learns only from `pickExport`); the
// offset says where in the file the piece goes, so a piece lost, repeated or out of order is
// told rather than written.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace desktop {

// The path of a posted piece, before its token.
inline constexpr std::string_view kPiecePath = "/__export/";
// The most bytes of one piece; the page cuts its pieces to this size.
inline constexpr std::size_t kMostPieceBytes = 4u << 20;

struct PiecePath {
  std::string_view token;
  std::uint64_t at;
};

// What a request path names: kPiecePath, a lower-case hyphenated UUID, "/" and the offset in
// decimal without a leading zero; nothing else.
std::optional<PiecePath> piece_path(std::string_view path);

}  // namespace desktop
