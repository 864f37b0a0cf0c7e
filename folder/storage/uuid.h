#pragma once
// Random identifiers: names of temporary files, operations of the journal, export tokens.
#include <string>

namespace storage {

// A random (version 4) UUID, hyphenated, lower case, from the system's generator. Throws
// std::system_error when the generator is missing, so no name is ever made from nothing.
std::string new_uuid();

}  // namespace storage
