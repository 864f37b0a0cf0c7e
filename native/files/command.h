#pragma once
// The argument of the `local` command: one of thirty-four kinds, decoded from its JSON object form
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
struct ExportChunkArgs {
  std::string token;
  std::string name;
  std::string data;
};
struct ExportEndArgs {
  std::string token;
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
struct IdPathsArgs {
  std::string id;
  std::vector<std::string> paths;
};
struct ChangedFilesArgs {
  std::string id;
  std::vector<std::string> paths;
  // The hash each path is expected to have; null where the file is expected to be absent.
  std::vector<std::optional<std::string>> hashes;
  // Empty, or one per path: where an identity is given, the file must be there, readable, with
  // that identity, and its hash is not compared.
  std::vector<std::optional<std::string>> file_ids;
  // More paths, after `paths`, checked by identity alone, as one text: each line a path, a tab
  // and the identity, ended by a line feed. One text for thousands of paths is quicker to send
  // and to read than two lists.
  std::optional<std::string> by_identity;
  // More paths, before `paths`, checked by hash, as lines of the same form: a path, a tab and the
  // hash expected.
  std::optional<std::string> by_hash;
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

// Every kind of the command, once, in its fixed order: X(enumerator, tag, body type). The
// enum, the variant of bodies, the decoder's tag and variant-name tables and the table of
// handlers are made from this list; a web client test checks its `Command` type against it.
#define QUILLFEN_LOCAL_KINDS(X)                      \
  X(Recent, recent, NoFields)                        \
  X(Pick, pick, PickArgs)                            \
  X(Open, open, IdArgs)                              \
  X(Close, close, NoFields)                          \
  X(Forget, forget, IdArgs)                          \
  X(SaveCopy, saveCopy, SaveCopyArgs)                \
  X(PickExport, pickExport, NameArgs)                \
  X(CancelExport, cancelExport, TokenArgs)           \
  X(Cache, cache, KeyArgs)                           \
  X(CacheMany, cacheMany, KeysArgs)                  \
  X(CacheKeys, cacheKeys, PrefixArgs)                \
  X(Store, store, ChangesArgs)                       \
  X(List, list, IdPathArgs)                          \
  X(Tree, tree, IdArgs)                              \
  X(MetadataPaths, metadataPaths, MetadataPathsArgs) \
  X(Read, read, IdPathArgs)                          \
  X(CanCreate, canCreate, IdPathArgs)                \
  X(ReadCanvas, readCanvas, IdPathArgs)              \
  X(ReadMany, readMany, ReadManyArgs)                \
  X(Commit, commit, CommitArgs)                      \
  X(Directory, directory, IdPathArgs)                \
  X(History, history, IdPathArgs)                    \
  X(Remember, remember, RememberArgs)                \
  X(Recover, recover, IdArgs)                        \
  X(Archive, archive, ArchiveArgs)                   \
  X(RestoreCache, restoreCache, RestoreCacheArgs)    \
  X(Media, media, IdPathArgs)                        \
  X(MediaDigest, mediaDigest, IdPathArgs)            \
  X(AddMedia, addMedia, AddMediaArgs)                \
  X(Show, show, ShowArgs)                            \
  X(AppendExport, appendExport, ExportChunkArgs)     \
  X(FinishExport, finishExport, ExportEndArgs)      \
  X(ChangedFiles, changedFiles, ChangedFilesArgs)  \
  X(ReadHeld, readHeld, IdPathsArgs)

// The number is the index of the kind's body in Command.
enum class Kind : std::uint8_t {
#define QUILLFEN_KIND_ENUMERATOR(name, tag, type) name,
  QUILLFEN_LOCAL_KINDS(QUILLFEN_KIND_ENUMERATOR)
#undef QUILLFEN_KIND_ENUMERATOR
};

#define QUILLFEN_KIND_BODY(name, tag, type) , type
// Alternative i is the body of Kind i. Each body comes with its comma before it; the leading
// `void` takes the first one and is dropped.
template <class, class... Bodies>
using CommandOf = std::variant<Bodies...>;
using Command = CommandOf<void QUILLFEN_LOCAL_KINDS(QUILLFEN_KIND_BODY)>;
#undef QUILLFEN_KIND_BODY
inline constexpr std::size_t kKinds = std::variant_size_v<Command>;
static_assert(kKinds == 34);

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
