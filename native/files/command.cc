/*
 * Decodes one JSON value into a `Command` or a failure text. `decode_command` finds the tag's
 * index and calls the decoder at that index, which creates the matching variant alternative and
 * fills it from a table of fields, by member name or by array position. Nested records go through
 * the same two forms with tables of their own. Decoding stops at the first failure and moves
 * strings out of the JSON, so the value is used up afterwards.
 */
#include "native/files/command.h"

#include <array>
#include <span>
#include <utility>

#include "desktop/json_text.h"
#include "native/files/text.h"

namespace files {

using nlohmann::json;

namespace {

// The kind list expands to one string per kind. An index found in `kTags` also selects the entry
// in `kVariants` and the alternative of `Command`, so all of them must keep the same order.
#define QUILLFEN_KIND_TAG(name, tag, type) #tag,
constexpr std::array<std::string_view, kKinds> kTags = {QUILLFEN_LOCAL_KINDS(QUILLFEN_KIND_TAG)};
#undef QUILLFEN_KIND_TAG

// The enumerator's name, as the decoder's texts name the variant.
#define QUILLFEN_KIND_VARIANT(name, tag, type) #name,
constexpr std::array<std::string_view, kKinds> kVariants = {QUILLFEN_LOCAL_KINDS(QUILLFEN_KIND_VARIANT)};
#undef QUILLFEN_KIND_VARIANT

// A failure text, or nothing.
using Error = std::optional<std::string>;

using desktop::invalid_type;

// For example, 2 values for `struct Patch` give "invalid length 2, expected struct Patch with 3
// elements".
std::string invalid_length(std::size_t given, std::string_view what, std::size_t fields) {
  return "invalid length " + std::to_string(given) + ", expected " + std::string(what) + " with " +
         std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

// The records nested in a command.
Error decode_value(json& v, journal::CacheChange& out);
Error decode_value(json& v, journal::Write& out);
Error decode_value(json& v, journal::Patch& out);
Error decode_value(json& v, journal::DraftIdentity& out);
Error decode_value(json& v, journal::Commit& out);

Error decode_value(json& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  // Moves the text, leaving the JSON string without its content, so a value can be decoded once.
  out = std::move(v.get_ref<std::string&>());
  return std::nullopt;
}

Error decode_value(json& v, std::uint64_t& out) {
  // Negative numbers and floats are refused, even a float with a whole value such as 1.0.
  if (!v.is_number_unsigned()) return invalid_type(v, "u64");
  out = v.get<std::uint64_t>();
  return std::nullopt;
}

Error decode_value(json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

// Declared ahead of the vector form so that a vector of optionals compiles: name lookup there sees
// the overloads declared before it, and argument types from other namespaces don't lead back to
// this one.
template <class T>
Error decode_value(json& v, std::optional<T>& out);

template <class T>
Error decode_value(json& v, std::vector<T>& out) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  out.clear();
  out.reserve(v.size());
  for (auto& element : v) {
    // A fresh item per element, so nothing carries over from the one before. After a failure `out`
    // keeps the elements read so far.
    T item{};
    if (auto e = decode_value(element, item)) return e;
    out.push_back(std::move(item));
  }
  return std::nullopt;
}

// A field whose type admits null takes null as absent.
template <class T>
Error decode_value(json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  // Decoded into a local first, so a failure leaves `out` as it was.
  T value{};
  if (auto e = decode_value(v, value)) return e;
  out = std::move(value);
  return std::nullopt;
}

// Splits the type of a member pointer into the class it belongs to and the type of the member, so
// a table row needs the pointer alone.
template <class M>
struct MemberOf;
template <class C, class V>
struct MemberOf<V C::*> {
  using Object = C;
  using Value = V;
};

template <class V>
constexpr bool kNullable = false;
template <class V>
constexpr bool kNullable<std::optional<V>> = true;

// One row of a record's table. The decoder takes the whole record, not the member, so members of
// different types fit in one array.
template <class T>
struct Field {
  std::string_view name;
  Error (*decode)(json&, T&);
  bool nullable;   // null is accepted and means absent
  bool defaulted;  // may be missing; as the last field, may be left off the positional form
};

template <auto M>
constexpr Field<typename MemberOf<decltype(M)>::Object> field(std::string_view name, bool defaulted = false) {
  using Traits = MemberOf<decltype(M)>;
  // The member is a template argument, so the lambda captures nothing and converts to a plain
  // function pointer. Whether null is accepted follows from the member being an optional.
  return {name, [](json& v, typename Traits::Object& out) { return decode_value(v, out.*M); },
          kNullable<typename Traits::Value>, defaulted};
}

// One name stands alone, two are joined with "or", more follow "one of". With `id` and `path`
// known, `x` gives "unknown field `x`, expected `id` or `path`".
template <class T>
std::string unknown_field(std::string_view name, std::span<const Field<T>> fields) {
  std::string out = "unknown field `" + single_line(name) + "`, expected ";
  if (fields.size() == 1) return out + "`" + std::string(fields[0].name) + "`";
  if (fields.size() == 2) {
    return out + "`" + std::string(fields[0].name) + "` or `" + std::string(fields[1].name) + "`";
  }
  out += "one of ";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(fields[i].name) + "`";
  }
  return out;
}

// The members of an object form, in the object's order; `kind` is the tag, not a field.
template <class T>
Error decode_object(json& v, T& out, std::span<const Field<T>> fields, bool tagged) {
  // One flag per row, so a table must not have more than eight; the longest here has six.
  std::array<bool, 8> seen{};
  // Members come sorted by name, so with several bad ones the first by name gives the error.
  // Missing fields are looked for afterwards, so a bad member wins over a missing one.
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    // Skipped for command bodies alone; in a nested record `kind` is an unknown field.
    if (tagged && key == "kind") continue;
    std::size_t i = 0;
    while (i < fields.size() && fields[i].name != key) ++i;
    if (i == fields.size()) return unknown_field(key, fields);
    if (auto e = fields[i].decode(it.value(), out)) return e;
    seen[i] = true;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // A field that may be missing keeps the value the new record started with.
    if (!seen[i] && !fields[i].nullable && !fields[i].defaulted) {
      return "missing field `" + std::string(fields[i].name) + "`";
    }
  }
  return std::nullopt;
}

// The field values in order, from `first` on; `what` names the form in length errors.
template <class T>
Error decode_positional(json& v, std::size_t first, T& out, std::span<const Field<T>> fields, std::string_view what) {
  // `first` is 1 when the tag leads the array and 0 for a nested record. The array must hold at
  // least `first` values or this would wrap around; an empty command array is turned away earlier.
  const std::size_t given = v.size() - first;
  const std::size_t k = fields.size();
  // Values are decoded before the length is judged, so a wrong type is reported ahead of a wrong
  // count.
  for (std::size_t i = 0; i < std::min(given, k); ++i) {
    if (auto e = fields[i].decode(v[first + i], out)) return e;
  }
  // Fields with a default may be left off the end.
  bool short_ok = given < k;
  // Every field left off must have a default; accepting null isn't enough. For `journal::Write`,
  // four values pass because `patch` has a default, but three fail because `text` has none,
  // although the object form may omit it.
  for (std::size_t i = given; i < k; ++i) short_ok = short_ok && fields[i].defaulted;
  if (given > k || (given < k && !short_ok)) return invalid_length(given, what, k);
  return std::nullopt;
}

template <class T>
Error decode_record(json& v, T& out, std::span<const Field<T>> fields, std::string_view what) {
  if (v.is_object()) return decode_object(v, out, fields, false);
  if (v.is_array()) return decode_positional(v, 0, out, fields, what);
  return invalid_type(v, what);
}

// Tables of the nested records. The row order is the positional order, so moving a row changes
// which array value a member receives.
constexpr Field<journal::CacheChange> kCacheChange[] = {
    field<&journal::CacheChange::key>("key"),
    field<&journal::CacheChange::value>("value"),
};
constexpr Field<journal::Write> kWrite[] = {
    field<&journal::Write::path>("path"),
    field<&journal::Write::expected>("expected"),
    field<&journal::Write::expected_id>("expectedId"),
    field<&journal::Write::text>("text"),
    field<&journal::Write::patch>("patch", true),
};
constexpr Field<journal::Patch> kPatch[] = {
    field<&journal::Patch::head>("head"),
    field<&journal::Patch::tail>("tail"),
    field<&journal::Patch::hash>("hash"),
};
constexpr Field<journal::DraftIdentity> kDraftIdentity[] = {
    field<&journal::DraftIdentity::project>("project"),
    field<&journal::DraftIdentity::initial>("initial"),
};
constexpr Field<journal::Commit> kCommit[] = {
    field<&journal::Commit::writes>("writes"),
    field<&journal::Commit::cache>("cache", true),
};

// The record type is spelled out in these calls because it can't be deduced from a plain array
// passed as a span.
Error decode_value(json& v, journal::CacheChange& out) {
  return decode_record<journal::CacheChange>(v, out, kCacheChange, "struct CacheChange");
}
Error decode_value(json& v, journal::Write& out) { return decode_record<journal::Write>(v, out, kWrite, "struct Write"); }
Error decode_value(json& v, journal::Patch& out) { return decode_record<journal::Patch>(v, out, kPatch, "struct Patch"); }
Error decode_value(json& v, journal::DraftIdentity& out) {
  return decode_record<journal::DraftIdentity>(v, out, kDraftIdentity, "struct DraftIdentity");
}
Error decode_value(json& v, journal::Commit& out) { return decode_record<journal::Commit>(v, out, kCommit, "struct Commit"); }

// The fields of each body, in the order of the positional form.
template <class T>
struct Fields;
template <>
struct Fields<PickArgs> {
  static constexpr Field<PickArgs> list[] = {field<&PickArgs::name>("name")};
};
template <>
struct Fields<IdArgs> {
  static constexpr Field<IdArgs> list[] = {field<&IdArgs::id>("id")};
};
template <>
struct Fields<SaveCopyArgs> {
  static constexpr Field<SaveCopyArgs> list[] = {field<&SaveCopyArgs::name>("name"),
                                                 field<&SaveCopyArgs::data>("data"),
                                                 field<&SaveCopyArgs::token>("token")};
};
template <>
struct Fields<NameArgs> {
  static constexpr Field<NameArgs> list[] = {field<&NameArgs::name>("name")};
};
template <>
struct Fields<ExportChunkArgs> {
  static constexpr Field<ExportChunkArgs> list[] = {field<&ExportChunkArgs::token>("token"),
                                                    field<&ExportChunkArgs::name>("name"),
                                                    field<&ExportChunkArgs::data>("data")};
};
template <>
struct Fields<ExportEndArgs> {
  static constexpr Field<ExportEndArgs> list[] = {field<&ExportEndArgs::token>("token"),
                                                  field<&ExportEndArgs::name>("name")};
};
template <>
struct Fields<TokenArgs> {
  static constexpr Field<TokenArgs> list[] = {field<&TokenArgs::token>("token")};
};
template <>
struct Fields<KeyArgs> {
  static constexpr Field<KeyArgs> list[] = {field<&KeyArgs::key>("key")};
};
template <>
struct Fields<KeysArgs> {
  static constexpr Field<KeysArgs> list[] = {field<&KeysArgs::keys>("keys")};
};
template <>
struct Fields<PrefixArgs> {
  static constexpr Field<PrefixArgs> list[] = {field<&PrefixArgs::prefix>("prefix")};
};
template <>
struct Fields<ChangesArgs> {
  static constexpr Field<ChangesArgs> list[] = {field<&ChangesArgs::changes>("changes")};
};
template <>
struct Fields<IdPathArgs> {
  static constexpr Field<IdPathArgs> list[] = {field<&IdPathArgs::id>("id"), field<&IdPathArgs::path>("path")};
};
template <>
struct Fields<MetadataPathsArgs> {
  static constexpr Field<MetadataPathsArgs> list[] = {field<&MetadataPathsArgs::id>("id"),
                                                      field<&MetadataPathsArgs::pages>("pages")};
};
template <>
struct Fields<ReadManyArgs> {
  static constexpr Field<ReadManyArgs> list[] = {field<&ReadManyArgs::id>("id"),
                                                 field<&ReadManyArgs::paths>("paths"),
                                                 field<&ReadManyArgs::fingerprints>("fingerprints", true)};
};
template <>
struct Fields<IdPathsArgs> {
  static constexpr Field<IdPathsArgs> list[] = {field<&IdPathsArgs::id>("id"), field<&IdPathsArgs::paths>("paths")};
};
template <>
struct Fields<ChangedFilesArgs> {
  // The last three have defaults, so the positional form takes three to six values after the tag.
  static constexpr Field<ChangedFilesArgs> list[] = {field<&ChangedFilesArgs::id>("id"),
                                                     field<&ChangedFilesArgs::paths>("paths"),
                                                     field<&ChangedFilesArgs::hashes>("hashes"),
                                                     field<&ChangedFilesArgs::file_ids>("fileIds", true),
                                                     field<&ChangedFilesArgs::by_identity>("byIdentity", true),
                                                     field<&ChangedFilesArgs::by_hash>("byHash", true)};
};
template <>
struct Fields<CommitArgs> {
  static constexpr Field<CommitArgs> list[] = {field<&CommitArgs::id>("id"), field<&CommitArgs::commit>("commit")};
};
template <>
struct Fields<RememberArgs> {
  static constexpr Field<RememberArgs> list[] = {field<&RememberArgs::id>("id"), field<&RememberArgs::path>("path"),
                                                 field<&RememberArgs::text>("text")};
};
template <>
struct Fields<ArchiveArgs> {
  // `clear` may be missing from an object but not from an array, because `cached` follows it and
  // has no default: a third value is read as `clear`, and three values are one too few.
  static constexpr Field<ArchiveArgs> list[] = {
      field<&ArchiveArgs::id>("id"), field<&ArchiveArgs::identity>("identity"),
      field<&ArchiveArgs::clear>("clear", true), field<&ArchiveArgs::cached>("cached")};
};
template <>
struct Fields<RestoreCacheArgs> {
  static constexpr Field<RestoreCacheArgs> list[] = {field<&RestoreCacheArgs::id>("id"),
                                                     field<&RestoreCacheArgs::identity>("identity"),
                                                     field<&RestoreCacheArgs::changes>("changes")};
};
template <>
struct Fields<AddMediaArgs> {
  static constexpr Field<AddMediaArgs> list[] = {field<&AddMediaArgs::id>("id"), field<&AddMediaArgs::path>("path"),
                                                 field<&AddMediaArgs::data>("data")};
};
template <>
struct Fields<ShowArgs> {
  static constexpr Field<ShowArgs> list[] = {field<&ShowArgs::id>("id"), field<&ShowArgs::path>("path"),
                                             field<&ShowArgs::open>("open")};
};

using Decoder = std::expected<Command, std::string> (*)(json&, bool positional);

// Decodes the body of kind `I`. `positional` tells whether the tag was the first array element or
// the member `kind`.
template <std::size_t I>
std::expected<Command, std::string> decode_body(json& v, bool positional) {
  using Body = std::variant_alternative_t<I, Command>;
  // Chosen by index, not by type, because a body type such as `NoFields` serves more than one
  // kind.
  Command command(std::in_place_index<I>);
  if constexpr (std::is_same_v<Body, NoFields>) {
    // The two kinds without fields drop every other member; their array holds the tag alone.
    if (positional && v.size() > 1) {
      return std::unexpected("invalid length " + std::to_string(v.size() - 1) + ", expected 0 elements in sequence");
    }
  } else {
    auto& out = std::get<I>(command);
    // A body type without its own `Fields` specialization doesn't compile here, since the general
    // template is declared but not defined.
    std::span<const Field<Body>> fields = Fields<Body>::list;
    // The 1 steps over the tag. Length errors name the variant by its enumerator, not by its tag.
    Error e = positional ? decode_positional(v, 1, out, fields, "struct variant Command::" + std::string(kVariants[I]))
                         : decode_object(v, out, fields, true);
    if (e) return std::unexpected(std::move(*e));
  }
  return command;
}

// Entry `I` is the decoder for kind `I`, which lets an index found at run time pick a type fixed
// at compile time.
template <std::size_t... I>
constexpr std::array<Decoder, kKinds> decoders(std::index_sequence<I...>) {
  return {&decode_body<I>...};
}
constexpr auto kDecoders = decoders(std::make_index_sequence<kKinds>());

std::string unknown_variant(std::string_view tag) {
  std::string out = "unknown variant `" + single_line(tag) + "`, expected one of ";
  for (std::size_t i = 0; i < kKinds; ++i) {
    if (i) out += ", ";
    out += "`" + std::string(kTags[i]) + "`";
  }
  return out;
}

}  // namespace

// Takes the value by copy or move because the decoders empty its strings.
std::expected<Command, std::string> decode_command(json value) {
  const json* tag = nullptr;
  bool positional = false;
  if (value.is_object()) {
    auto it = value.find("kind");
    if (it == value.end()) return std::unexpected("missing field `kind`");
    tag = &*it;
  } else if (value.is_array()) {
    if (value.empty()) return std::unexpected("missing field `kind`");
    // In an array the tag comes first and the field values follow it.
    tag = &value[0];
    positional = true;
  } else {
    return std::unexpected(invalid_type(value, "internally tagged enum Command"));
  }
  if (!tag->is_string()) return std::unexpected(invalid_type(*tag, "variant identifier"));
  // Refers into `value`, which the chosen decoder then partly empties; the tag itself is left
  // alone by both forms.
  const auto& name = tag->get_ref<const std::string&>();
  for (std::size_t i = 0; i < kKinds; ++i) {
    // Tags match exactly, including case. One that matches none is reported with the full list of
    // known tags.
    if (kTags[i] == name) return kDecoders[i](value, positional);
  }
  return std::unexpected(unknown_variant(name));
}

}  // namespace files
