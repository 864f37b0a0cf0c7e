/*
 * Renders a FolderError as text in two forms and sorts errno values into classes. The display form
 * is a short code, with detail added for some kinds; the debug form starts from the kind's name
 * and adds a quoted payload where there is one. Both take the system's message for an Io error
 * from the same helper, so its wording follows the C library.
 */
#include "folder/storage/error.h"

#include <cerrno>
#include <cstring>

namespace storage {

namespace {

// With no default label, a compiler can warn when a new kind lacks a name; the last return serves
// values outside the enumerators.
const char* kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::BadPath: return "BadPath";
    case ErrorKind::Unsupported: return "Unsupported";
    case ErrorKind::ReadOnly: return "ReadOnly";
    case ErrorKind::FolderReplaced: return "FolderReplaced";
    case ErrorKind::Unavailable: return "Unavailable";
    case ErrorKind::TooLarge: return "TooLarge";
    case ErrorKind::Conflict: return "Conflict";
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::Storage: return "Storage";
    case ErrorKind::Json: return "Json";
    case ErrorKind::Io: return "Io";
  }
  return "Io";
}

const char* io_kind_name(IoKind kind) {
  switch (kind) {
    case IoKind::NotFound: return "NotFound";
    case IoKind::PermissionDenied: return "PermissionDenied";
    case IoKind::AlreadyExists: return "AlreadyExists";
    case IoKind::StorageFull: return "StorageFull";
    case IoKind::Other: return "Other";
  }
  return "Other";
}

std::string os_text(int code) {
  char buf[256];
  // GNU strerror_r: returns a pointer that may or may not be buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  // Converting to std::string copies the message before buf goes out of scope.
  return text;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u{";
      if (c >= 0x10) out += hex[c >> 4];
      out += hex[c & 15];
      out += '}';
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace

FolderError FolderError::last_os_error() { return io(errno); }

IoKind FolderError::io_kind() const {
  // A Storage error keeps an SQLite code in the same field, and the numbers overlap: SQLITE_FULL
  // is 13, as is EACCES on Linux.
  if (kind != ErrorKind::Io) return IoKind::Other;
  switch (code) {
    case ENOENT: return IoKind::NotFound;
    case EACCES:
    case EPERM: return IoKind::PermissionDenied;
    case EEXIST: return IoKind::AlreadyExists;
    case ENOSPC:
    case EDQUOT: return IoKind::StorageFull;
    default: return IoKind::Other;
  }
}

// Detail is shown only for Unsupported and Conflict; the messages held by BadPath, Storage and
// Json stay out. Unavailable gives a bare "io", while Io with ENOENT gives "io:No such file or
// directory (os error 2)".
std::string folder_error_text(const FolderError& e) {
  switch (e.kind) {
    case ErrorKind::BadPath: return "bad_path";
    case ErrorKind::Unsupported: return e.detail.empty() ? "unsupported" : "unsupported:" + e.detail;
    case ErrorKind::ReadOnly: return "read_only";
    case ErrorKind::FolderReplaced: return "folder_replaced";
    case ErrorKind::Unavailable: return "io";
    case ErrorKind::TooLarge: return "too_large";
    case ErrorKind::Conflict: return "conflict:" + e.detail;
    case ErrorKind::NotFound: return "not_found";
    case ErrorKind::Storage: return "storage";
    case ErrorKind::Json: return "invalid_metadata";
    case ErrorKind::Io: return "io:" + os_text(e.code) + " (os error " + std::to_string(e.code) + ")";
  }
  return "io";
}

std::string folder_error_debug(const FolderError& e) {
  // Built by appending: gcc 12 at -O3 misreads chains of string concatenation (-Wrestrict).
  std::string out = kind_name(e.kind);
  switch (e.kind) {
    case ErrorKind::BadPath:
    case ErrorKind::Unsupported:
      // This break leaves the switch, so an empty detail yields just "BadPath"; Conflict and Json
      // keep their parentheses even then, as in Conflict("").
      if (e.detail.empty()) break;
      [[fallthrough]];
    case ErrorKind::Conflict:
    case ErrorKind::Json:
      out += '(';
      out += quoted(e.detail);
      out += ')';
      break;
    case ErrorKind::Storage:
      out += "(Error { code: ";
      out += std::to_string(e.code);
      out += ", message: ";
      out += quoted(e.detail);
      out += " })";
      break;
    // The message is made from the code, so an Io error's detail is not printed.
    case ErrorKind::Io:
      out += "(Os { code: ";
      out += std::to_string(e.code);
      out += ", kind: ";
      out += io_kind_name(e.io_kind());
      out += ", message: ";
      out += quoted(os_text(e.code));
      out += " })";
      break;
    default: break;
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const FolderError& e) { return out << folder_error_debug(e); }

}  // namespace storage
