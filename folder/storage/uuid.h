#pragma once
// UUIDs: random identifiers (names of temporary files, operations of the journal, export tokens)
// and the check of a UUID's text.
#include <string>
#include <string_view>

namespace storage {

// A random (version 4) UUID, hyphenated, lower case, from the system's generator. Throws
// std::system_error when the generator is missing, so no name is ever made from nothing.
std::string new_uuid();

// Which hex digits a UUID's text may use: names this program made itself are lower case only;
// identifiers from peers and callers may be in either case.
enum class UuidDigits { any_case, lower_case };

// Whether `text` is exactly a hyphenated UUID (8-4-4-4-12 hex digits), nothing around it.
bool is_uuid(std::string_view text, UuidDigits digits = UuidDigits::any_case);

}  // namespace storage
