#pragma once
// Which names and relative paths the folder store accepts, and which class a path belongs to.
// Pure functions of their text; none touches the disk.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "folder/storage/error.h"

namespace storage {

inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::size_t kMaxPathComponents = 64;

// One component: non-empty, no leading '.', at most 255 bytes, well-formed UTF-8, no trailing
// blank or '.', no control character, none of < > : " / \ | ? *, no device name stem and no
// build-output folder name.
bool valid_name(std::string_view name);
// The path itself when every '/'-separated component is a valid name, it is at most 4,096 bytes
// and has at most 64 components; nullopt (a bad path) otherwise.
std::optional<std::string_view> valid_relative_path(std::string_view path);
// The text after the last '.' of the whole path, ASCII letters lower-cased; empty when none.
std::string extension_of(std::string_view path);
bool is_text_path(std::string_view path);   // md, markdown, txt
bool is_media_path(std::string_view path);  // images, sound, video, pdf
// Pages and the .quillfen metadata forms are accepted (the path comes back); other paths are
// refused with BadPath (a malformed path, or a non-metadata path under .quillfen) or
// Unsupported (not a text path).
Result<std::string_view> metadata_kind(std::string_view path);
// True when the two names are byte-equal or their NFC forms are equal.
bool same_name(std::string_view a, std::string_view b);
// NFC form of UTF-8 text (ill-formed sequences become U+FFFD).
std::string to_nfc(std::string_view text);
// NFC, then full case folding: the one form of the names a case-ignoring file system would take
// for the same name.
std::string case_key(std::string_view text);

// The content of .quillfen/project.json: exactly the members `id` (text) and `version` (a number).
struct ProjectMarker {
  std::string id;
  double version = 0;
};
// nullopt when the text is not a readable marker: not JSON, trailing text other than blanks,
// tabs, CR and LF, nesting deeper than 128, a missing, duplicated or unknown member, or a
// member of the wrong type.
std::optional<ProjectMarker> parse_project_marker(std::string_view text);
// The member `id` (text) of a workspace index record; other members are passed over. nullopt
// when the text is unreadable (same reader rules as above) or has no text `id`.
std::optional<std::string> parse_index_id(std::string_view text);

}  // namespace storage
