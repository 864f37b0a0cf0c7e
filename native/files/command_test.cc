// The `local` argument from JSON to answer: decoding texts, both forms, the folder check and
// the exact shape of the answers.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "folder/storage/read.h"
#include "native/files/test_support.h"

namespace files::testing {
namespace {

// Gives a file a fixed time, so the answers that carry `modified` can be compared as exact text. A
// failed ASSERT leaves only this function: the caller goes on, but googletest then skips the test
// body because a fatal failure was recorded during SetUp.
void set_time(const fs::path& file) {
  // Access time first, then modification time, each as seconds and nanoseconds. The answers count
  // in milliseconds, so 1700000000 here is 1700000000000 in the rows, and zero nanoseconds leave
  // nothing to round.
  timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Two projects, of which `a` is the open folder and `b` is merely known from an earlier opening.
// That gives the rows an id that works, $ID, and a real one that folder commands must refuse while
// `a` is open, $OTHER. `vars` maps the placeholders written in the rows to values that differ from
// run to run.
class CommandTable : public LocalFixture {
 protected:
  void SetUp() override {
    LocalFixture::SetUp();
    // The contents are chosen for what the rows expect: `notes/b.md` is two bytes long, the `size`
    // in the `list` row, and `c.png` holds the three letters "png", which are "cG5n" in base64. It
    // is no real image: it stands for a file that is there but is answered as `unsupported` when
    // read as text.
    fs::path a = project("a", {{"a.md", "# A\n"}, {"notes/b.md", "b\n"}, {"c.png", "png"}});
    fs::path b = project("b");
    // Just the two Markdown files need a fixed time. No row shows the time of `c.png`: the media
    // answers carry its digest, size or bytes.
    set_time(a / "a.md");
    set_time(a / "notes/b.md");
    // `b` is picked first so that it enters the recent list and then stops being the open folder.
    // It is left empty, which is why opening it near the end of the table answers with no entries.
    ASSERT_FALSE(open_by_pick(b).is_null());
    // Recent folders are ordered by their last use in milliseconds: two opens in one tie.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    // The later pick decides two things: `a` is the folder the commands work on, and it stands
    // before `b` in the answer of `recent`.
    ASSERT_FALSE(open_by_pick(a).is_null());
    // The expected values are read through the storage functions directly, not through the command
    // under test, so a wrong id or hash in an answer can't also be the value it is compared with.
    auto root = storage::open_root(a.string());
    ASSERT_TRUE(root);
    auto file = storage::read_text(*root, "a.md");
    auto nested = storage::read_text(*root, "notes/b.md");
    // The results have two layers, and both must hold a value before `(*file)->` and `(*nested)->`
    // are used below.
    ASSERT_TRUE(file && *file && nested && *nested);
    // File identities and temporary paths can't be written as literals, so they are filled in for
    // each run. No placeholder is the beginning of another, so replacing them as plain text
    // doesn't depend on their order; keep that when adding one. The hash of `c.png` is taken from
    // the literal bytes, since the file isn't readable as text.
    vars = {{"$ID", root->id},
            {"$OTHER", id_of(b)},
            {"$PATHA", a.string()},
            {"$PATHB", b.string()},
            {"$FIDA", (*file)->file_id},
            {"$FIDB", (*nested)->file_id},
            {"$HASHA", (*file)->hash},
            {"$HASHB", (*nested)->hash},
            {"$HASHPNG", storage::sha256_hex(std::string_view("png"))}};
  }
};

// The leading "!" is the mark the rows use for an error, as in "!bad_path"; an answer without it
// is the JSON of a success. The rest is what the framework puts before the decoder's own message,
// so `decode_command` by itself returns neither part.
constexpr const char* kPrefix = "!invalid args `command` for command `local`: ";

// The rows share one fixture and run from top to bottom, so their order is part of the test.
// `store` writes the keys that `cacheMany`, `cacheKeys` and the later `cache` row read back. After
// `close`, folder kinds answer "!io", and after $OTHER is opened it is $ID that is refused. A new
// row that needs the open folder `a` belongs before the first `close`.
TEST_F(CommandTable, JsonInAnswerOrTextOut) {
  struct Row {
    const char* in;  // the argument object when it starts with '@', else the command
    // The answer as compact JSON with its members in sorted order, or "!" and the error text. It
    // may hold placeholders, and it is a string because many rows build it by joining pieces.
    std::string out;
  };
  // A string copy of the prefix, because two character pointers can't be joined with `+` in the
  // rows.
  const std::string bad = kPrefix;
  // The full answer for `a.md`, shared by the object form, the positional form and the `readMany`
  // row, which wraps it in a list. In a raw string `\n` stays a backslash and a letter, which is
  // the JSON escape the answer must contain.
  const std::string a_md = R"({"fileId":"$FIDA","hash":"$HASHA","modified":1700000000000,"text":"# A\n"})";
  // In the positional form the length in an error leaves out the tag: `["read","$ID"]` has length
  // 1. Whether trailing optional elements may be left out depends on the shape: `changedFiles`
  // accepts three of its six and a write four of its five, but `archive` refuses three of four. To
  // reach a later element, the ones before it are written as null, as in the row that gives
  // `byHash` without `byIdentity`. The `\t` and `\n` in the line texts are JSON escapes that
  // parsing turns into a real tab and line feed.
  const Row rows[] = {
      // Decoding: the argument object and the tag.
      {"@{}", bad + "command local missing required key command"},
      {R"("tree")", bad + R"(invalid type: string "tree", expected internally tagged enum Command)"},
      {R"(7)", bad + "invalid type: integer `7`, expected internally tagged enum Command"},
      {R"({})", bad + "missing field `kind`"},
      {R"([])", bad + "missing field `kind`"},
      {R"({"kind":5})", bad + "invalid type: integer `5`, expected variant identifier"},
      {R"({"kind":"Read","id":"x","path":"a.md"})",
       bad + "unknown variant `Read`, expected one of `recent`, `pick`, `open`, `close`, `forget`, `saveCopy`, "
             "`pickExport`, `cancelExport`, `cache`, `cacheMany`, `cacheKeys`, `store`, `list`, `tree`, "
             "`metadataPaths`, `read`, `canCreate`, `readCanvas`, `readMany`, `commit`, `directory`, `history`, "
             "`remember`, `recover`, `archive`, `restoreCache`, `media`, `mediaDigest`, `addMedia`, `show`, "
             "`appendExport`, `finishExport`, `changedFiles`, `readHeld`"},
      {R"({"kind":"a\nb"})", bad + "unknown variant `a\\nb`, expected one of `recent`, `pick`, `open`, `close`, "
                                   "`forget`, `saveCopy`, `pickExport`, `cancelExport`, `cache`, `cacheMany`, "
                                   "`cacheKeys`, `store`, `list`, `tree`, `metadataPaths`, `read`, `canCreate`, "
                                   "`readCanvas`, `readMany`, `commit`, `directory`, `history`, `remember`, "
                                   "`recover`, `archive`, `restoreCache`, `media`, `mediaDigest`, `addMedia`, "
                                   "`show`, `appendExport`, `finishExport`, `changedFiles`, `readHeld`"},
      // Unknown, missing and mistyped fields.
      {R"({"kind":"tree","id":"$ID","path":"a"})", bad + "unknown field `path`, expected `id`"},
      {R"({"kind":"read","id":"x","foo":1})", bad + "unknown field `foo`, expected `id` or `path`"},
      {R"({"kind":"show","id":"x","path":"a","x":1})", bad + "unknown field `x`, expected one of `id`, `path`, `open`"},
      {R"({"kind":"show","id":"$ID","path":"a.md"})", bad + "missing field `open`"},
      {R"({"kind":"read","path":"a.md"})", bad + "missing field `id`"},
      {R"({"kind":"remember"})", bad + "missing field `id`"},
      {R"({"kind":"read","id":1,"path":"a.md"})", bad + "invalid type: integer `1`, expected a string"},
      {R"({"kind":"readMany","id":"$ID","paths":["a.md"],"fingerprints":null})",
       bad + "invalid type: null, expected a boolean"},
      {R"({"kind":"readHeld","id":"$ID","paths":["a.md"],"fingerprints":true})",
       bad + "unknown field `fingerprints`, expected `id` or `paths`"},
      {R"(["readHeld","$ID"])", bad + "invalid length 1, expected struct variant Command::ReadHeld with 2 elements"},
      {R"({"kind":"cacheMany","keys":"k"})", bad + R"(invalid type: string "k", expected a sequence)"},
      {R"({"kind":"cacheMany","keys":[1.5]})", bad + "invalid type: floating point `1.5`, expected a string"},
      {R"({"kind":"archive","id":"$ID","clear":null})", bad + "invalid type: null, expected a sequence"},
      {R"({"kind":"pick","name":{}})", bad + "invalid type: map, expected a string"},
      {R"({"kind":"show","id":"$ID","path":"a.md","open":[true]})", bad + "invalid type: sequence, expected a boolean"},
      // Nested records.
      {R"({"kind":"commit","id":"$ID","commit":{"writes":[],"cache":[],"x":1}})",
       bad + "unknown field `x`, expected `writes` or `cache`"},
      {R"({"kind":"commit","id":"$ID","commit":"w"})", bad + R"(invalid type: string "w", expected struct Commit)"},
      {R"({"kind":"commit","id":"$ID","commit":{}})", bad + "missing field `writes`"},
      {R"({"kind":"commit","id":"$ID","commit":{"writes":[{"text":"a"}]}})", bad + "missing field `path`"},
      {R"({"kind":"commit","id":"$ID","commit":{"writes":[{"path":"a","hash":"h"}]}})",
       bad + "unknown field `hash`, expected one of `path`, `expected`, `expectedId`, `text`, `patch`"},
      {R"({"kind":"commit","id":"$ID","commit":{"writes":[["a.md",null,null]]}})",
       bad + "invalid length 3, expected struct Write with 5 elements"},
      {R"({"kind":"commit","id":"$ID","commit":{"writes":[{"path":"a","patch":{"head":-1,"tail":0,"hash":"h"}}]}})",
       bad + "invalid type: integer `-1`, expected u64"},
      {R"({"kind":"commit","id":"$ID","commit":{"writes":[{"path":"a","patch":{"head":1,"tail":0}}]}})",
       bad + "missing field `hash`"},
      {R"({"kind":"commit","id":"$ID","commit":[[],[],[]]})", bad + "invalid length 3, expected struct Commit with 2 elements"},
      {R"({"kind":"store","changes":[{"key":"k","value":true}]})",
       bad + "invalid type: boolean `true`, expected a string"},
      {R"({"kind":"store","changes":[["k"]]})", bad + "invalid length 1, expected struct CacheChange with 2 elements"},
      {R"({"kind":"restoreCache","id":"$ID","identity":{"project":"p"},"changes":[]})", bad + "missing field `initial`"},
      {R"({"kind":"restoreCache","id":"$ID","identity":null,"changes":[]})",
       bad + "invalid type: null, expected struct DraftIdentity"},
      // The positional form.
      {R"(["read","$ID"])", bad + "invalid length 1, expected struct variant Command::Read with 2 elements"},
      {R"(["read","$ID","a.md","b"])", bad + "invalid length 3, expected struct variant Command::Read with 2 elements"},
      {R"(["tree"])", bad + "invalid length 0, expected struct variant Command::Tree with 1 element"},
      {R"(["recent",1])", bad + "invalid length 1, expected 0 elements in sequence"},
      {R"([5])", bad + "invalid type: integer `5`, expected variant identifier"},
      {R"(["archive","$ID",null,[]])", bad + "invalid length 3, expected struct variant Command::Archive with 4 elements"},
      {R"(["show","$ID","a.md",1])", bad + "invalid type: integer `1`, expected a boolean"},
      {R"(["read","$ID","a.md"])", a_md},
      {R"(["readMany","$ID",["a.md"]])", R"([{"file":)" + a_md + R"(,"path":"a.md"}])"},
      // A deletion of a file that must not exist decodes, and the journal refuses it.
      {R"(["commit","$ID",[[["gone.md",null,null,null]]]])", "!bad_path"},
      // Field-less kinds drop every other member.
      {R"({"kind":"recent","id":"x","junk":[1]})", R"([["$ID","$PATHA"],["$OTHER","$PATHB"]])"},
      // The folder check.
      {R"({"kind":"read","id":"$OTHER","path":"a.md"})", "!bad_path"},
      {R"({"kind":"read","id":"$ID ","path":"a.md"})", "!bad_path"},
      {R"({"kind":"tree","id":"$OTHER"})", "!bad_path"},
      // Answers: members sorted, nullable members present as null, omitted ones absent.
      {R"({"kind":"read","id":"$ID","path":"a.md"})", a_md},
      {R"({"kind":"read","id":"$ID","path":"missing.md"})", "null"},
      {R"({"kind":"readMany","id":"$ID","paths":["a.md","missing.md","c.png"],"fingerprints":true})",
       R"([{"file":{"fileId":"$FIDA","hash":"$HASHA"},"path":"a.md"},{"file":null,"path":"missing.md"},)"
       R"({"error":"unsupported","file":null,"path":"c.png"}])"},
      // Only the files that are not as expected come back, as fingerprints: another hash, one
      // present where none is expected, one absent where a hash is, an unreadable one.
      {R"({"kind":"changedFiles","id":"$ID","paths":["a.md","missing.md","c.png","notes/b.md","gone.md"],)"
       R"("hashes":["$HASHA",null,null,"$HASHA","$HASHA"]})",
       R"([{"error":"unsupported","file":null,"path":"c.png"},)"
       R"({"file":{"fileId":"$FIDB","hash":"$HASHB"},"path":"notes/b.md"},{"file":null,"path":"gone.md"}])"},
      {R"({"kind":"changedFiles","id":"$ID","paths":["a.md"],"hashes":["$HASHA"]})", "[]"},
      {R"(["changedFiles","$ID",["a.md","notes/b.md"],["$HASHA","$HASHB"]])", "[]"},
      // Where an identity is given the file must be there with it, whatever its hash; elsewhere
      // the hash decides. Absent identities are none.
      {R"({"kind":"changedFiles","id":"$ID","paths":["a.md","notes/b.md","missing.md","c.png","gone.md"],)"
       R"("hashes":["0",null,null,null,null],"fileIds":["$FIDA","$FIDA","$FIDA","$FIDA",null]})",
       R"([{"file":{"fileId":"$FIDB","hash":"$HASHB"},"path":"notes/b.md"},{"file":null,"path":"missing.md"},)"
       R"({"error":"unsupported","file":null,"path":"c.png"}])"},
      {R"(["changedFiles","$ID",["a.md","notes/b.md"],["$HASHA",null],[null,"$FIDB"]])", "[]"},
      // Paths by identity alone as lines of one text, after the lists, in the answer too.
      {R"({"kind":"changedFiles","id":"$ID","paths":[],"hashes":[],"byIdentity":"a.md\t$FIDA\nnotes/b.md\t$FIDA\nmissing.md\t$FIDA\nc.png\t$FIDA\n"})",
       R"([{"file":{"fileId":"$FIDB","hash":"$HASHB"},"path":"notes/b.md"},{"file":null,"path":"missing.md"},)"
       R"({"error":"unsupported","file":null,"path":"c.png"}])"},
      {R"({"kind":"changedFiles","id":"$ID","paths":["notes/b.md"],"hashes":["0"],"byIdentity":"a.md\t$FIDB\n"})",
       R"([{"file":{"fileId":"$FIDB","hash":"$HASHB"},"path":"notes/b.md"},{"file":{"fileId":"$FIDA","hash":"$HASHA"},"path":"a.md"}])"},
      {R"({"kind":"changedFiles","id":"$ID","paths":["a.md"],"hashes":["$HASHA"],"fileIds":[null],"byIdentity":"notes/b.md\t$FIDB\n"})", "[]"},
      {R"(["changedFiles","$ID",[],[],[],"a.md\t$FIDA\n"])", "[]"},
      {R"({"kind":"changedFiles","id":"$ID","paths":["a.md"],"hashes":["$HASHA"],"byIdentity":null})", "[]"},
      {R"({"kind":"changedFiles","id":"$ID","paths":[],"hashes":[],"byIdentity":""})", "[]"},
      // Paths by hash as lines too, before the lists: every path keeps its place in the answer.
      {R"({"kind":"changedFiles","id":"$ID","paths":[],"hashes":[],"byHash":"a.md\t$HASHA\nnotes/b.md\t$HASHA\nmissing.md\t$HASHA\n"})",
       R"([{"file":{"fileId":"$FIDB","hash":"$HASHB"},"path":"notes/b.md"},{"file":null,"path":"missing.md"}])"},
      {R"({"kind":"changedFiles","id":"$ID","paths":["notes/b.md"],"hashes":["0"],"byHash":"a.md\t0\n","byIdentity":"missing.md\t$FIDA\n"})",
       R"([{"file":{"fileId":"$FIDA","hash":"$HASHA"},"path":"a.md"},{"file":{"fileId":"$FIDB","hash":"$HASHB"},"path":"notes/b.md"},)"
       R"({"file":null,"path":"missing.md"}])"},
      // The listed identities stay with their listed paths.
      {R"({"kind":"changedFiles","id":"$ID","paths":["notes/b.md"],"hashes":[null],"fileIds":["$FIDB"],"byHash":"a.md\t$HASHA\n"})", "[]"},
      {R"(["changedFiles","$ID",[],[],[],null,"a.md\t$HASHA\nnotes/b.md\t$HASHB\n"])", "[]"},
      {R"({"kind":"changedFiles","id":"$ID","paths":[],"hashes":[],"byHash":"a.md\t$HASHA"})", "!unsupported:byHash"},
      {R"({"kind":"changedFiles","id":"$ID","paths":[],"hashes":[],"byHash":"a.md\t\n"})", "!unsupported:byHash"},
      {R"({"kind":"changedFiles","id":"$ID","paths":[],"hashes":[],"byHash":"a.md\t$HASHA\t1\n","byIdentity":"b.md\t1\n"})", "!unsupported:byHash"},
      {R"({"kind":"changedFiles","id":"$ID","paths":[],"hashes":[],"byIdentity":"a.md\t$FIDA"})", "!unsupported:byIdentity"},
      {R"({"kind":"changedFiles","id":"$ID","paths":[],"hashes":[],"byIdentity":"a.md\n"})", "!unsupported:byIdentity"},
      {R"({"kind":"changedFiles","id":"$ID","paths":[],"hashes":[],"byIdentity":"\t$FIDA\n"})", "!unsupported:byIdentity"},
      {R"({"kind":"changedFiles","id":"$ID","paths":[],"hashes":[],"byIdentity":"a.md\t\n"})", "!unsupported:byIdentity"},
      {R"({"kind":"changedFiles","id":"$ID","paths":[],"hashes":[],"byIdentity":"a.md\t$FIDA\t1\n"})", "!unsupported:byIdentity"},
      {R"({"kind":"changedFiles","id":"$ID","paths":["a.md"],"hashes":[null],"fileIds":["$FIDA","$FIDA"],"byIdentity":"b.md\t1\n"})",
       "!unsupported:fileIds"},
      {R"({"kind":"changedFiles","id":"$ID","paths":["a.md"],"hashes":[null],"fileIds":[]})",
       R"([{"file":{"fileId":"$FIDA","hash":"$HASHA"},"path":"a.md"}])"},
      {R"({"kind":"changedFiles","id":"$ID","paths":["a.md"],"hashes":[null],"fileIds":["$FIDA","$FIDA"]})",
       "!unsupported:fileIds"},
      {R"({"kind":"changedFiles","id":"$ID","paths":["a.md"],"hashes":[null],"fileIds":[1]})",
       bad + "invalid type: integer `1`, expected a string"},
      {R"({"kind":"changedFiles","id":"$ID","paths":["a.md"],"hashes":[]})", "!unsupported:hashes"},
      {R"({"kind":"changedFiles","id":"$ID","paths":["a.md"]})", bad + "missing field `hashes`"},
      {R"({"kind":"changedFiles","id":"$ID","paths":["a.md"],"hashes":[1]})", bad + "invalid type: integer `1`, expected a string"},
      {R"({"kind":"changedFiles","id":"$OTHER","paths":[],"hashes":[]})", "!bad_path"},
      {R"({"kind":"list","id":"$ID","path":"notes"})",
       R"([{"dir":false,"fileId":"$FIDB","modified":1700000000000,"path":"notes/b.md","size":2}])"},
      {R"({"kind":"commit","id":"$ID","commit":{"writes":[{"path":"gone.md"}]}})", "!bad_path"},
      {R"({"kind":"mediaDigest","id":"$ID","path":"c.png"})", R"({"digest":"$HASHPNG","size":3})"},
      {R"({"kind":"media","id":"$ID","path":"c.png"})", R"("cG5n")"},
      {R"({"kind":"canCreate","id":"$ID","path":"new/page.md"})", "true"},
      {R"({"kind":"metadataPaths","id":"$ID","pages":true})", "[]"},
      {R"({"kind":"history","id":"$ID","path":"a.md"})", "[]"},
      {R"({"kind":"recover","id":"$ID"})", "null"},
      {R"({"kind":"archive","id":"$ID"})", "null"},
      {R"({"kind":"cache","key":"k"})", "null"},
      {R"({"kind":"store","changes":[{"key":"k","value":"{\"a\":1}"},["j",null]]})", "null"},
      {R"({"kind":"cacheMany","keys":["k","j"]})", R"(["{\"a\":1}",null])"},
      {R"({"kind":"cacheKeys","prefix":"k"})", R"(["k"])"},
      // Size and decoding checks come before the folder check.
      {R"({"kind":"addMedia","id":"$OTHER","path":"x.png","data":"cG5"})", "!unsupported"},
      {R"({"kind":"pickExport","name":"page.html"})", "!bad_path"},
      {R"({"kind":"cancelExport","token":"never"})", "null"},
      // Closed: folder kinds answer "io", the others still work.
      {R"({"kind":"close"})", "null"},
      {R"({"kind":"close"})", "null"},
      {R"({"kind":"read","id":"$ID","path":"a.md"})", "!io"},
      {R"({"kind":"tree","id":"$ID"})", "!io"},
      {R"({"kind":"changedFiles","id":"$ID","paths":[],"hashes":[]})", "!io"},
      {R"({"kind":"readHeld","id":"$ID","paths":["a.md"]})", "!io"},
      {R"({"kind":"cache","key":"k"})", R"("{\"a\":1}")"},
      {R"({"kind":"open","id":"$OTHER"})", R"({"entries":[],"id":"$OTHER","name":"b","recovery":null,"watching":true})"},
      {R"({"kind":"read","id":"$ID","path":"a.md"})", "!bad_path"},
      {R"({"kind":"open","id":"unknown"})", "!bad_path"},
  };
  // EXPECT lets the remaining rows run after a mismatch. Since rows build on earlier ones, one
  // failure can cause others further down, so look at the first one reported.
  for (const auto& row : rows) {
    std::string in = row.in;
    // The "@" form passes the whole argument object, which is how the first row can leave out the
    // `command` key: "@{}" is run as `{}`. Other rows give just the value under that key.
    std::string got = in.starts_with("@") ? run_args(json::parse(in.substr(1))) : run_text(in);
    // The row is printed with its placeholders unreplaced, so the message can be searched for in
    // the table.
    EXPECT_EQ(got, expand(row.out)) << row.in;
  }
}

// What the decoder leaves for absent optional members, seen in the decoded values.
TEST(CommandDecoding, AbsentOptionalsTakeTheirDefaults) {
  // Calls the decoder alone, with no folder, database or framework prefix. The lambda returns a
  // value, so it can't use ASSERT, which needs a void function; it records the failure and still
  // has to return something.
  auto decode = [](const char* text) {
    auto c = decode_command(json::parse(text));
    // `error()` may be called only when there is no value, hence the condition inside the message.
    EXPECT_TRUE(c) << text << ": " << (c ? "" : c.error());
    return c ? *c : Command{};
  };
  // `body` returns a reference into the temporary command. Reading a member in the same expression
  // is fine, because the temporary lives until the end of the statement.
  EXPECT_FALSE(body<Kind::Pick>(decode(R"({"kind":"pick"})")).name);
  EXPECT_FALSE(body<Kind::Pick>(decode(R"({"kind":"pick","name":null})")).name);
  // The tag need not come first in the text. The default JSON object of nlohmann keeps its members
  // sorted by key, so the written order is gone before the decoder sees them.
  EXPECT_EQ(body<Kind::Pick>(decode(R"({"name":"n","kind":"pick"})")).name, "n");
  // A missing flag is false, but an explicit null is an error, as the `readMany` row with
  // `"fingerprints":null` shows. Null counts as absent for optionals alone.
  EXPECT_FALSE(body<Kind::ReadMany>(decode(R"({"kind":"readMany","id":"i","paths":[]})")).fingerprints);
  // Copied with `const auto`, not bound by reference: the command it comes from is destroyed at
  // the end of this statement, and a reference would dangle on the next lines.
  const auto archive = body<Kind::Archive>(decode(R"({"kind":"archive","id":"i"})"));
  EXPECT_FALSE(archive.identity);
  // `clear` is a plain list, so leaving it out gives an empty one. `cached` is an optional list,
  // which keeps "not given" apart from "given but empty".
  EXPECT_TRUE(archive.clear.empty());
  EXPECT_FALSE(archive.cached);
  // Each level chooses its own form: the command and the identity are arrays here, while the write
  // inside `cached` is an object.
  const auto cached = body<Kind::Archive>(decode(R"(["archive","i",["p",true],[],[{"path":"a.md","text":"t"}]])"));
  // Stops before the two dereferences below if either optional is empty.
  ASSERT_TRUE(cached.identity && cached.cached);
  EXPECT_EQ(*cached.identity, (journal::DraftIdentity{"p", true}));
  // The fields of a write go in the order path, expected hash, expected identity, text, patch. The
  // object gave the first and the fourth; the patch is left out of the initializer and so stays
  // empty.
  EXPECT_EQ(*cached.cached, (std::vector<journal::Write>{{"a.md", std::nullopt, std::nullopt, "t"}}));
  const auto commit = body<Kind::Commit>(decode(R"({"kind":"commit","id":"i","commit":{"writes":[{"path":"a.md"}]}})"));
  // A write with nothing but a path still decodes, with every optional empty. Refusing it is left
  // to the journal: the table expects "!bad_path" for such a commit.
  EXPECT_EQ(commit.commit.writes, (std::vector<journal::Write>{{"a.md", std::nullopt, std::nullopt, std::nullopt}}));
  EXPECT_TRUE(commit.commit.cache.empty());
  // The three opening brackets after the id are the commit, its list of writes and one write. The
  // commit's second element, `cache`, is left out, and so is the write's fifth, `patch`.
  const auto positional = body<Kind::Commit>(decode(R"(["commit","i",[[["a.md","h","f","t"]]]])"));
  EXPECT_EQ(positional.commit.writes, (std::vector<journal::Write>{{"a.md", "h", "f", "t"}}));
  // The null keeps the place of the expected identity, so that "t" lands in the text and the
  // object after it in the patch.
  const auto patched = body<Kind::Commit>(decode(R"(["commit","i",[[["a.md","h",null,"t",{"head":3,"tail":0,"hash":"x"}]]]])"));
  EXPECT_EQ(patched.commit.writes,
            (std::vector<journal::Write>{{"a.md", "h", std::nullopt, "t", journal::Patch{3, 0, "x"}}}));
  // In the object form a change may omit `value`, which then is empty. The array form needs both
  // elements: the table expects `["k"]` to fail with length 1.
  const auto store = body<Kind::Store>(decode(R"({"kind":"store","changes":[{"key":"k"},["j","v"]]})"));
  EXPECT_EQ(store.changes, (std::vector<journal::CacheChange>{{"k", std::nullopt}, {"j", "v"}}));
  // Kinds without fields ignore extra members, so the stray `id` of the wrong type is never looked
  // at. A kind with fields, such as `tree`, refuses a member it doesn't know.
  EXPECT_EQ(kind_of(decode(R"({"kind":"close","id":7})")), Kind::Close);
  EXPECT_EQ(kind_of(decode(R"(["recent"])")), Kind::Recent);
}

}  // namespace
}  // namespace files::testing
