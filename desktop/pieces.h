#pragma once
// Bytes the page hands the host as a request body rather than inside a message: each piece of a
// streamed export is a POST to quillfen://localhost/__export/<token>/<offset>, and the body of a
// cloud upload a POST to quillfen://localhost/__upload/<ticket>. Inside a message the bytes cross
// as base64 text within JSON text, made and decoded again every time. An export's token is its
// own (a fresh random UUID the page learns only from `pickExport`); the offset says where in the
// file the piece goes, so a piece lost, repeated or out of order is told rather than written. An
// upload's ticket is a fresh random UUID the page makes and names in the `api` call that sends
// the body, which takes it once (App::take_posted).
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

// The path of a posted upload body, before its ticket.
inline constexpr std::string_view kUploadPath = "/__upload/";
// The most bytes of one upload body: the largest file a card or a page may take.
inline constexpr std::size_t kMostUploadBytes = 64u << 20;

// The ticket a request path names: kUploadPath and a lower-case hyphenated UUID, nothing else.
std::optional<std::string_view> upload_ticket(std::string_view path);

}  // namespace desktop
