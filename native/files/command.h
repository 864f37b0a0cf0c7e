#pragma once
// The argument of the `local` command: one of thirty kinds, decoded from its JSON object form
// (tagged by `kind`) or its positional array form, with the decoder's exact error texts.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "folder/journal/types.h"

namespace files {

// The kinds in their fixed order; the number is the index of the kind's alternative in Command.
enum class Kind : std::uint8_t {
  Recent,
  Pick,
  Open,
  Close,
  Forget,
  SaveCopy,
  PickExport,
  CancelExport,
  Cache,
  CacheMany,
  CacheKeys,
  Store,
  List,
  Tree,
  MetadataPaths,
  Read,
  CanCreate,
  ReadCanvas,
  ReadMany,
  Commit,
  Directory,
  History,
  Remember,
  Recover,
  Archive,
  RestoreCache,
  Media,
  MediaDigest,
  AddMedia,
  Show,
};
inline constexpr std::size_t kKinds = 30;

// The bodies. Kinds of the same shape share one; an optional is absent when the member was
// missing or null.
struct NoFields {};
struct PickArgs {
  std::optional<std::string> name;
};
struct IdArgs {
  std::string id;
};
struct SaveCopyArgs {
  std::string name;
  std::string data;
  std::optional<std::string> token;
};
struct NameArgs {
  std::string name;
};
struct TokenArgs {
  std::string token;
};
struct KeyArgs {
  std::string key;
};
struct KeysArgs {
  std::vector<std::string> keys;
};
struct PrefixArgs {
  std::string prefix;
};
struct ChangesArgs {
  std::vector<journal::CacheChange> changes;
};
struct IdPathArgs {
  std::string id;
  std::string path;
};
struct MetadataPathsArgs {
  std::string id;
  bool pages = false;
};
struct ReadManyArgs {
  std::string id;
  std::vector<std::string> paths;
  bool fingerprints = false;
};
struct CommitArgs {
  std::string id;
  journal::Commit commit;
};
struct RememberArgs {
  std::string id;
  std::string path;
  std::string text;
};
struct ArchiveArgs {
  std::string id;
  std::optional<journal::DraftIdentity> identity;
  std::vector<journal::CacheChange> clear;
  std::optional<std::vector<journal::Write>> cached;
};
struct RestoreCacheArgs {
  std::string id;
  journal::DraftIdentity identity;
  std::vector<journal::CacheChange> changes;
};
struct AddMediaArgs {
  std::string id;
  std::string path;
  std::string data;
};
struct ShowArgs {
  std::string id;
  std::string path;
  bool open = false;
};

// Alternative i is the body of Kind i.
using Command = std::variant<NoFields,           // recent
                             PickArgs,           // pick
                             IdArgs,             // open
                             NoFields,           // close
                             IdArgs,             // forget
                             SaveCopyArgs,       // saveCopy
                             NameArgs,           // pickExport
                             TokenArgs,          // cancelExport
                             KeyArgs,            // cache
                             KeysArgs,           // cacheMany
                             PrefixArgs,         // cacheKeys
                             ChangesArgs,        // store
                             IdPathArgs,         // list
                             IdArgs,             // tree
                             MetadataPathsArgs,  // metadataPaths
                             IdPathArgs,         // read
                             IdPathArgs,         // canCreate
                             IdPathArgs,         // readCanvas
                             ReadManyArgs,       // readMany
                             CommitArgs,         // commit
                             IdPathArgs,         // directory
                             IdPathArgs,         // history
                             RememberArgs,       // remember
                             IdArgs,             // recover
                             ArchiveArgs,        // archive
                             RestoreCacheArgs,   // restoreCache
                             IdPathArgs,         // media
                             IdPathArgs,         // mediaDigest
                             AddMediaArgs,       // addMedia
                             ShowArgs>;          // show
static_assert(std::variant_size_v<Command> == kKinds);

inline Kind kind_of(const Command& command) { return static_cast<Kind>(command.index()); }
// The body of a command known to be of kind K.
template <Kind K>
const auto& body(const Command& command) {
  return std::get<static_cast<std::size_t>(K)>(command);
}

// Decodes the value under `command`. The error is the decoder's message alone; the framework
// puts "invalid args `command` for command `local`: " before it.
std::expected<Command, std::string> decode_command(nlohmann::json value);

}  // namespace files
