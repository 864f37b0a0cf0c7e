#pragma once
// The one failure type of the folder store. Errors travel up as values; only the command
// boundary turns them into the codes the page receives.
#include <cstdint>
#include <expected>
#include <ostream>
#include <string>

namespace storage {

// Declaration order is part of the contract (callers switch on it).
enum class ErrorKind : std::uint8_t {
  BadPath,
  Unsupported,
  ReadOnly,
  FolderReplaced,
  Unavailable,
  TooLarge,
  Conflict,
  NotFound,
  Storage,
  Json,
  Io,
};

// The class of an operating-system error, derived from its number.
enum class IoKind : std::uint8_t { NotFound, PermissionDenied, AlreadyExists, StorageFull, Other };

struct FolderError {
  ErrorKind kind = ErrorKind::Io;
  // Conflict: the detail (rendered). Unsupported: for a text that fails the content rule, which
  // one ("nul_byte", "not_utf8"; rendered, so a view can say why a page cannot be shown).
  // BadPath: what was refused, Storage, Json: the underlying error's message (debug only: logs
  // and tests, never the user).
  std::string detail;
  // Io: the errno value. Storage: the SQLite result code.
  int code = 0;

  static FolderError bad_path(std::string detail = {}) { return {ErrorKind::BadPath, std::move(detail), 0}; }
  static FolderError unsupported(std::string detail = {}) { return {ErrorKind::Unsupported, std::move(detail), 0}; }
  static FolderError read_only() { return {ErrorKind::ReadOnly, {}, 0}; }
  static FolderError folder_replaced() { return {ErrorKind::FolderReplaced, {}, 0}; }
  static FolderError unavailable() { return {ErrorKind::Unavailable, {}, 0}; }
  static FolderError too_large() { return {ErrorKind::TooLarge, {}, 0}; }
  static FolderError conflict(std::string detail) { return {ErrorKind::Conflict, std::move(detail), 0}; }
  static FolderError not_found() { return {ErrorKind::NotFound, {}, 0}; }
  static FolderError storage(int sqlite_code, std::string message) {
    return {ErrorKind::Storage, std::move(message), sqlite_code};
  }
  static FolderError json(std::string message) { return {ErrorKind::Json, std::move(message), 0}; }
  static FolderError io(int errnum) { return {ErrorKind::Io, {}, errnum}; }
  // An Io error from errno, right after a failed system call.
  static FolderError last_os_error();

  // For Io: the class of its errno; Other for every other variant.
  IoKind io_kind() const;
  // An Io error of the not-found kind (which many reads treat as "absent").
  bool is_not_found() const { return kind == ErrorKind::Io && io_kind() == IoKind::NotFound; }

  bool operator==(const FolderError&) const = default;
};

template <class T>
using Result = std::expected<T, FolderError>;
using Status = std::expected<void, FolderError>;

// Display text: "bad_path", "unsupported" or "unsupported:<detail>", "read_only", "folder_replaced", "io", "too_large",
// "conflict:<detail>", "not_found", "storage", "invalid_metadata", "io:<system text> (os error N)".
std::string folder_error_text(const FolderError& e);
// Debug text: the variant's name, with the payload in parentheses for Conflict, Storage, Json, Io.
std::string folder_error_debug(const FolderError& e);
// Debug rendering (so test failures print something useful).
std::ostream& operator<<(std::ostream& out, const FolderError& e);

}  // namespace storage
