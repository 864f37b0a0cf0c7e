// Opening and closing folders, the tree listing, reads, exports, `show` and the broken lock,
// against real folders and a real device database.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <future>
#include <thread>

#include "desktop/held.h"
#include "desktop/pieces.h"
#include "folder/storage/read.h"
#include "native/files/test_support.h"
#include "folder/journal/text.h"
#include "native/files/text.h"

namespace files::testing {
namespace {

using storage::FolderError;

std::vector<std::string> paths_of(const json& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e["path"]);
  return out;
}

std::string b64(std::string_view bytes) { return journal::encode_base64(bytes); }

class LocalTest : public LocalFixture {
 protected:
  std::shared_ptr<OpenFolder> open_record() {
    auto state = local->lock();
    return state ? (*state)->open : nullptr;
  }
  std::string read_answer(const std::string& id, const std::string& path) {
    return run(json{{"kind", "read"}, {"id", id}, {"path", path}});
  }
};

TEST(ErrorCodes, ClassesAndCodes) {
  const std::pair<FolderError, std::string> cases[] = {
      {FolderError::io(ENOENT), "not_found"},
      {FolderError::io(EACCES), "read_only"},
      {FolderError::io(EPERM), "read_only"},
      {FolderError::io(EEXIST), "already_exists"},
      {FolderError::io(ENOSPC), "storage_full"},
      {FolderError::io(EDQUOT), "storage_full"},
      {FolderError::io(EROFS), "io"},
      {FolderError::io(EIO), "io"},
      {FolderError::unavailable(), "io"},
      {FolderError::bad_path(), "bad_path"},
      {FolderError::folder_replaced(), "folder_replaced"},
      {FolderError::too_large(), "too_large"},
      {FolderError::storage(5, "database is locked"), "storage"},
      {FolderError::json("syntax error"), "invalid_metadata"},
      {FolderError::conflict("a/b.md"), "conflict:a/b.md"},
      {FolderError::conflict("pending"), "conflict:pending"},
      // The detail stays on the line of its code.
      {FolderError::conflict("a\nb\rc\\d\xE2\x80\xA8"), "conflict:a\\nb\\rc\\\\d\\u2028"},
  };
  for (const auto& [error, code] : cases) EXPECT_EQ(error_code(error), code) << error;
}

TEST_F(LocalTest, PickOpenReopenForgetClose) {
  fs::path a = project("a", {{"b.md", "b"},
                             {"a.md", "a"},
                             {"x.canvas", "{}"},
                             {"p.png", "png"},
                             {"notes.docx", "d"},
                             {"Z/z.md", "z"},
                             {"A/a.md", "a"},
                             {"Library/l.md", "l"},
                             {"ProjectSettings/ProjectVersion.txt", "v"},
                             {".hidden/h.md", "h"}});
  // A name that can never be created shows no dialog.
  EXPECT_EQ(run(json{{"kind", "pick"}, {"name", "x/y"}}), "!bad_path");
  EXPECT_EQ(run(json{{"kind", "pick"}, {"name", "con"}}), "!bad_path");
  EXPECT_TRUE(dialog_log.empty());
  // Cancelled.
  EXPECT_EQ(run(json{{"kind", "pick"}}), "null");
  EXPECT_EQ(dialog_log, std::vector<std::string>{"folder"});
  dialogs.push_back("relative/path");
  EXPECT_EQ(run(json{{"kind", "pick"}}), "!bad_path");
  // The folder the system would open is the one before the NUL.
  dialogs.push_back((base / "fresh").string() + std::string(1, '\0') + "/elsewhere");
  EXPECT_EQ(run(json{{"kind", "pick"}, {"name", "made"}}), "!bad_path");
  EXPECT_FALSE(fs::exists(base / "fresh"));

  // The top level only: folders first, then pages and canvases; no media, hidden or ignored
  // (Unity) folders.
  json opened = open_by_pick(a);
  const std::string id = id_of(a);
  EXPECT_EQ(opened["id"], id);
  EXPECT_EQ(opened["name"], "a");
  EXPECT_TRUE(opened["recovery"].is_null());
  EXPECT_EQ(opened["watching"], true);
  EXPECT_EQ(paths_of(opened["entries"]), (std::vector<std::string>{"A", "Z", "a.md", "b.md", "x.canvas"}));
  EXPECT_EQ(read_answer(id, "a.md").substr(0, 9), R"({"fileId")");

  // A new subfolder of the chosen folder becomes the open folder.
  dialogs.push_back(base.string());
  json created = run_ok(json{{"kind", "pick"}, {"name", "fresh"}});
  EXPECT_TRUE(fs::is_directory(base / "fresh"));
  EXPECT_EQ(created["id"], id_of(base / "fresh"));
  EXPECT_EQ(read_answer(id, "a.md"), "!bad_path");
  // An existing entry of that name: nothing changes.
  dialogs.push_back(base.string());
  EXPECT_EQ(run(json{{"kind", "pick"}, {"name", "a"}}), "!already_exists");
  EXPECT_EQ(read_answer(created["id"], "none.md"), "null");

  // Reopening by grant; the other folder is no longer open.
  json reopened = run_ok(json{{"kind", "open"}, {"id", id}});
  EXPECT_EQ(reopened["entries"], opened["entries"]);
  EXPECT_EQ(read_answer(created["id"], "none.md"), "!bad_path");
  json recent = run_ok(json{{"kind", "recent"}});
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0], json::array({id, a.string()}));

  // Forgetting another folder leaves the open one open.
  EXPECT_EQ(run(json{{"kind", "forget"}, {"id", created["id"]}}), "null");
  EXPECT_EQ(run_ok(json{{"kind", "recent"}}), json::array({json::array({id, a.string()})}));
  EXPECT_EQ(read_answer(id, "none.md"), "null");
  EXPECT_EQ(run(json{{"kind", "open"}, {"id", created["id"]}}), "!bad_path");
  // Forgetting the open folder closes it.
  EXPECT_EQ(run(json{{"kind", "forget"}, {"id", id}}), "null");
  EXPECT_EQ(read_answer(id, "none.md"), "!io");
  EXPECT_EQ(run_ok(json{{"kind", "recent"}}), json::array());

  // The open folder replaced by another at its path: not closed, but the grant goes.
  open_by_pick(a);
  fs::rename(a, base / "a.old");
  fs::create_directory(a);
  EXPECT_EQ(run(json{{"kind", "forget"}, {"id", id}}), "null");
  EXPECT_EQ(read_answer(id, "none.md"), "!folder_replaced");
  EXPECT_EQ(run_ok(json{{"kind", "recent"}}), json::array());
  EXPECT_EQ(run(json{{"kind", "close"}}), "null");
  EXPECT_EQ(read_answer(id, "none.md"), "!io");
}

// An interrupted commit: the fault breaks the lock of that state for good; a later start finds
// the intent, and since the file changed meanwhile the replay becomes a recovery draft.
TEST_F(LocalTest, FaultUnderTheLockAndRecoveryDraft) {
  fs::path a = project("a", {{"p.md", "old"}});
  const std::string id = id_of(a);
  open_by_pick(a);
  const std::string hash = storage::sha256_hex(std::string_view("old"));
  fault::arm("journal.after-intent", [] { throw std::runtime_error("crash"); });
  json commit{{"kind", "commit"}, {"id", id}, {"commit", {{"writes", {{{"path", "p.md"}, {"expected", hash}, {"text", "new"}}}}}}};
  EXPECT_EQ(run(commit), "!storage");
  fault::disarm_all();
  for (json c : {json{{"kind", "recent"}}, json{{"kind", "close"}}, json{{"kind", "tree"}, {"id", id}},
                 json{{"kind", "cache"}, {"key", "k"}}}) {
    EXPECT_EQ(run(c), "!storage") << c;
  }
  // pickExport keeps working up to the moment it stores its target.
  dialogs.push_back((base / "out.zip").string());
  EXPECT_EQ(run(json{{"kind", "pickExport"}, {"name", "out.zip"}}), "!io");

  write(a / "p.md", "changed by hand");
  local.reset();
  auto restarted = make_local((base / "data").string(), Host{});
  ASSERT_TRUE(restarted);
  local = std::move(*restarted);
  json reopened = run_ok(json{{"kind", "open"}, {"id", id}});
  ASSERT_TRUE(reopened["recovery"].is_object()) << reopened;
  EXPECT_EQ(reopened["recovery"]["writes"],
            json::array({json{{"path", "p.md"}, {"expected", hash}, {"text", "new"}}}));
  EXPECT_TRUE(reopened["recovery"]["reason"].get<std::string>().starts_with("conflict")) << reopened;
  EXPECT_EQ(read(a / "p.md"), "changed by hand");
}

// A commit the disk refuses is answered with an error and leaves the store usable: refused
// before its intent nothing is pending; refused after it, the next opening finishes the write.
TEST_F(LocalTest, RefusedCommitKeepsTheLock) {
  fs::path a = project("a", {{"p.md", "old"}});
  const std::string id = id_of(a);
  open_by_pick(a);
  const std::string hash = storage::sha256_hex(std::string_view("old"));
  json commit{{"kind", "commit"}, {"id", id}, {"commit", {{"writes", {{{"path", "p.md"}, {"expected", hash}, {"text", "new"}}}}}}};
  for (const char* point : {"journal.before-intent", "journal.before-apply"}) {
    fault::arm(point, [] { throw fault::Refusal{}; });
    EXPECT_EQ(run(commit), "!io") << point;
    fault::disarm_all();
    EXPECT_EQ(read(a / "p.md"), "old") << point;
    EXPECT_TRUE(run_ok(json{{"kind", "tree"}, {"id", id}}).contains("entries")) << point;
  }
  json reopened = run_ok(json{{"kind", "open"}, {"id", id}});
  EXPECT_TRUE(reopened["recovery"].is_null()) << reopened;
  EXPECT_EQ(read(a / "p.md"), "new");
}

// A store syncs its commit after letting the lock go: a command sent while that sync runs goes
// through at once and sees the stored value, which the database keeps when opened again.
TEST_F(LocalTest, StoreSyncsAfterTheLock) {
  const auto store = [](const std::string& key, const std::string& value) {
    return json{{"kind", "store"}, {"changes", json::array({json{{"key", key}, {"value", value}}})}};
  };
  EXPECT_EQ(run(store("first", "1")), "null");
  std::future<std::string> during;
  fault::arm("journal.log_sync", [&] {
    fault::disarm("journal.log_sync");
    during = std::async(std::launch::async, [&] { return run(json{{"kind", "cache"}, {"key", "k"}}); });
    // With the lock still held, the command would wait for this sync, which waits for it.
    EXPECT_EQ(during.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  });
  EXPECT_EQ(run(store("k", "v")), "null");
  ASSERT_TRUE(during.valid());
  EXPECT_EQ(during.get(), "\"v\"");
  local.reset();
  auto restarted = make_local((base / "data").string(), Host{});
  ASSERT_TRUE(restarted);
  local = std::move(*restarted);
  EXPECT_EQ(run(json{{"kind", "cache"}, {"key", "k"}}), "\"v\"");
  EXPECT_EQ(run(json{{"kind", "cache"}, {"key", "first"}}), "\"1\"");
}

TEST_F(LocalTest, CommitAnswersFollowTheWrites) {
  fs::path a = project("a", {{"old.md", "old"}});
  const std::string id = id_of(a);
  open_by_pick(a);
  json answer = run_ok(json{{"kind", "commit"},
                            {"id", id},
                            {"commit",
                             {{"writes",
                               {{{"path", "old.md"}, {"expected", storage::sha256_hex(std::string_view("old"))}},
                                {{"path", "new.md"}, {"text", "fresh"}}}}}}});
  ASSERT_EQ(answer["hashes"].size(), 2u);
  EXPECT_TRUE(answer["hashes"][0].is_null());
  EXPECT_EQ(answer["hashes"][1], storage::sha256_hex(std::string_view("fresh")));
  EXPECT_TRUE(answer["ids"][0].is_null());
  EXPECT_TRUE(answer["ids"][1].is_string());
  EXPECT_TRUE(answer["modified"][0].is_null());
  EXPECT_TRUE(answer["modified"][1].is_number_integer());
  EXPECT_FALSE(fs::exists(a / "old.md"));
  EXPECT_EQ(read(a / "new.md"), "fresh");
}

TEST_F(LocalTest, TreeListing) {
  fs::path a = project("a", {{"top.md", "t"},
                             {"pic.png", "png"},
                             {"skip.docx", "d"},
                             {"sub/in.md", "i"},
                             {"sub/Library/deep.md", "d"},
                             {"sub/hidden-only/.dot", "x"},
                             {"gone/g.md", "g"},
                             {"Library/l.md", "l"},
                             {"ProjectSettings/ProjectVersion.txt", "v"}});
  fs::create_directories(a / "sub/empty");
  const std::string id = id_of(a);
  open_by_pick(a);
  // The folder "gone" disappears after the root was listed and before its own listing.
  int hits = 0;
  fault::arm("files.tree.folder", [&] {
    if (++hits == 2) fs::remove_all(a / "gone");
  });
  json tree = run_ok(json{{"kind", "tree"}, {"id", id}});
  fault::disarm_all();
  std::map<std::string, json> by_path;
  for (const auto& e : tree["entries"]) by_path[e["path"]] = e;
  std::vector<std::string> listed;
  for (const auto& [path, e] : by_path) listed.push_back(path);
  EXPECT_EQ(listed, (std::vector<std::string>{"gone", "pic.png", "sub", "sub/Library", "sub/Library/deep.md",
                                              "sub/empty", "sub/hidden-only", "sub/in.md", "top.md"}));
  EXPECT_EQ(tree["skipped"], json::array({"gone"}));
  EXPECT_FALSE(by_path["gone"].contains("empty"));
  EXPECT_EQ(by_path["sub/empty"]["empty"], true);
  EXPECT_EQ(by_path["sub/hidden-only"]["empty"], false);
  EXPECT_EQ(by_path["sub"]["empty"], false);
  EXPECT_FALSE(by_path["top.md"].contains("empty"));
  EXPECT_FALSE(by_path["pic.png"].contains("fileId"));
  EXPECT_TRUE(by_path["top.md"].contains("fileId"));
  // Each folder's entries stand together, after the entries of the folder that holds them.
  const auto order = paths_of(tree["entries"]);
  auto at = [&](const std::string& p) { return std::find(order.begin(), order.end(), p) - order.begin(); };
  EXPECT_LT(at("top.md"), at("sub/in.md"));
  EXPECT_LT(at("sub/in.md"), at("sub/Library/deep.md"));
  // The listing refreshed the known folders.
  auto open = open_record();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->dirs.contains("sub/empty"), true);

  // The cap counts entries and skipped paths together.
  fs::create_directories(a / "gone");
  hits = 0;
  fault::arm("files.tree.folder", [&] {
    if (++hits == 2) fs::remove_all(a / "gone");
  });
  auto full = folder_tree(*open);
  ASSERT_TRUE(full) << full.error();
  const std::size_t n = (*full)["entries"].size() + (*full)["skipped"].size();
  EXPECT_EQ((*full)["skipped"], json::array({"gone"}));
  hits = 0;
  fs::create_directories(a / "gone");
  EXPECT_TRUE(folder_tree(*open, n));
  hits = 0;
  fs::create_directories(a / "gone");
  EXPECT_EQ(folder_tree(*open, n - 1).error(), FolderError::too_large());
  fault::disarm_all();

  // A listing runs without the lock: a close from inside it goes through, and the listing
  // answers "io".
  fault::arm("files.tree.folder", [&] { EXPECT_EQ(run(json{{"kind", "close"}}), "null"); });
  EXPECT_EQ(run(json{{"kind", "tree"}, {"id", id}}), "!io");
  fault::disarm_all();

  // Replaced while listing; deleted before listing.
  open_by_pick(a);
  fault::arm("files.tree.folder", [&] {
    fault::disarm("files.tree.folder");
    fs::rename(a, base / "a.moved");
    fs::create_directory(a);
  });
  EXPECT_EQ(run(json{{"kind", "tree"}, {"id", id}}), "!folder_replaced");
  fault::disarm_all();
  fs::remove_all(a);
  fs::rename(base / "a.moved", a);
  open_by_pick(a);
  fs::remove_all(a);
  EXPECT_EQ(run(json{{"kind", "tree"}, {"id", id}}), "!not_found");
  EXPECT_EQ(read_answer(id, "top.md"), "!io");
}

TEST_F(LocalTest, ReadManyKeepsEachOutcome) {
  fs::path a = project("a", {{"good.md", "good"}, {"bad.md", std::string("\xff\xfe", 2)}, {"zero.txt", std::string("a\0b", 3)}});
  const std::string id = id_of(a);
  open_by_pick(a);
  json items = run_ok(json{{"kind", "readMany"},
                           {"id", id},
                           {"paths", {"good.md", "missing.md", "bad.md", "../up.md", "zero.txt", "pic.png"}}});
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0]["file"]["text"], "good");
  EXPECT_FALSE(items[0].contains("error"));
  EXPECT_EQ(items[1], json({{"path", "missing.md"}, {"file", nullptr}}));
  EXPECT_EQ(items[2], json({{"path", "bad.md"}, {"file", nullptr}, {"error", "unsupported"}}));
  EXPECT_EQ(items[3], json({{"path", "../up.md"}, {"file", nullptr}, {"error", "bad_path"}}));
  EXPECT_EQ(items[4]["error"], "unsupported");
  EXPECT_EQ(items[5]["error"], "unsupported");
  // A single read says which rule the text breaks; the items above carry the code alone.
  EXPECT_EQ(read_answer(id, "bad.md"), "!unsupported:not_utf8");
  EXPECT_EQ(read_answer(id, "zero.txt"), "!unsupported:nul_byte");
  // Too many paths fail the call as a whole.
  EXPECT_EQ(run(json{{"kind", "readMany"}, {"id", id}, {"paths", std::vector<std::string>(129, "good.md")}}),
            "!too_large");
}

// The bytes of a held read are those of the files asked for and found, in order, and nothing
// else: a path outside the folder, a file that is no text and a missing one give their items and
// no bytes. The items are readMany's with each text's size in its place.
TEST_F(LocalTest, ReadHeldHoldsTheBytesOfTheFilesItReadUnderAFreshTicket) {
  fs::path dir = project("p", {{"a.md", "# A\n"},
                               {"notes/b.md", "\xEF\xBB\xBF\xD0\xB1\r\n"},
                               {"c.png", "png"},
                               {"nul.md", std::string("x\0y", 3)},
                               {"empty.md", ""}});
  write(base / "outside.md", "secret\n");
  const std::string id = open_by_pick(dir)["id"];
  const json paths = {"a.md", "missing.md", "c.png", "../outside.md", "nul.md", "empty.md", "notes/b.md"};
  const json texts = run_ok({{"kind", "readMany"}, {"id", id}, {"paths", paths}});
  const json answer = run_ok({{"kind", "readHeld"}, {"id", id}, {"paths", paths}});
  ASSERT_TRUE(answer.is_object() && answer["items"].is_array() && answer["ticket"].is_string()) << answer;
  json expected = texts;
  std::string bytes;
  for (auto& item : expected) {
    if (!item["file"].is_object()) continue;
    const std::string text = item["file"]["text"];
    bytes += text;
    item["file"].erase("text");
    item["file"]["size"] = text.size();
  }
  EXPECT_EQ(answer["items"], expected);
  EXPECT_EQ(bytes, std::string("# A\n\xEF\xBB\xBF\xD0\xB1\r\n"));
  const std::string ticket = answer["ticket"];
  EXPECT_TRUE(desktop::held_ticket(std::string(desktop::kHeldPath) + ticket)) << ticket;
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(held, (std::map<std::string, std::string>{{ticket, bytes}}));
  }

  // The same request again holds its bytes under a ticket of its own.
  const json again = run_ok({{"kind", "readHeld"}, {"id", id}, {"paths", {"a.md"}}});
  EXPECT_NE(again["ticket"], answer["ticket"]);
  EXPECT_EQ(held.at(again["ticket"].get<std::string>()), "# A\n");

  // Bytes the page cannot be given are refused whole, and nothing is held.
  hold_ok = false;
  EXPECT_EQ(run({{"kind", "readHeld"}, {"id", id}, {"paths", {"a.md"}}}), "!too_large");
  EXPECT_EQ(held.size(), 2u);
  EXPECT_EQ(run(json{{"kind", "readHeld"}, {"id", id}, {"paths", std::vector<std::string>(129, "a.md")}}), "!too_large");
}

TEST_F(LocalTest, ChangedFilesAcrossManyBatches) {
  // More files than one read takes, and more text than one read answers: every file is still
  // compared, and only the ones not as expected come back, in order.
  std::vector<std::pair<std::string, std::string>> files;
  const std::string big(100'000, 'x');
  for (int k = 0; k < 300; ++k) files.push_back({"p" + std::to_string(k) + ".md", k % 3 == 0 ? big + std::to_string(k) : "page " + std::to_string(k)});
  fs::path a = project("a", files);
  const std::string id = id_of(a);
  open_by_pick(a);
  std::vector<std::string> paths;
  std::vector<json> hashes;
  for (const auto& [path, text] : files) {
    paths.push_back(path);
    hashes.push_back(storage::sha256_hex(text));
  }
  hashes[7] = "0";
  hashes[201] = nullptr;
  paths.push_back("gone.md");
  hashes.push_back(storage::sha256_hex(std::string_view("gone")));
  json items = run_ok(json{{"kind", "changedFiles"}, {"id", id}, {"paths", paths}, {"hashes", hashes}});
  ASSERT_EQ(items.size(), 3u) << items;
  EXPECT_EQ(items[0]["path"], "p7.md");
  EXPECT_EQ(items[0]["file"]["hash"], storage::sha256_hex(files[7].second));
  EXPECT_EQ(items[1]["path"], "p201.md");
  EXPECT_EQ(items[2], json({{"path", "gone.md"}, {"file", nullptr}}));

  auto state = local->lock();
  ASSERT_TRUE(state);
  const auto& root = (*state)->open->root;
  ChangedFilesArgs args{id, {"p1.md", "p2.md"}, {std::nullopt, std::nullopt}, {}, std::nullopt, std::nullopt};
  EXPECT_EQ(changed_files(root, args, 1).error().kind, storage::ErrorKind::TooLarge);
  EXPECT_EQ(changed_files(root, args, 2)->size(), 2u);
  // Lines count against the limit with the lists.
  ChangedFilesArgs lined{id, {"p1.md"}, {std::nullopt}, {}, "p3.md\tf\n", "p2.md\t0\n"};
  EXPECT_EQ(changed_files(root, lined, 2).error().kind, storage::ErrorKind::TooLarge);
  EXPECT_EQ(changed_files(root, lined, 3)->size(), 3u);
}

TEST_F(LocalTest, ChangedFilesStartOnceTheListingEnds) {
  fs::path a = project("a", {{"a.md", "a"}, {"sub/b.md", "b"}});
  const std::string id = id_of(a);
  open_by_pick(a);
  const json check = {{"kind", "changedFiles"}, {"id", id}, {"paths", {"a.md"}}, {"hashes", {storage::sha256_hex(std::string_view("a"))}}};
  // The listing is held in its walk while a check of the same folder is asked for.
  std::promise<void> walking;
  std::promise<void> go;
  std::shared_future<void> going = go.get_future().share();
  fault::arm("files.tree.folder", [&walking, going] {
    fault::disarm("files.tree.folder");
    walking.set_value();
    going.wait();
  });
  auto listed = std::async(std::launch::async, [&] { return run(json{{"kind", "tree"}, {"id", id}}); });
  walking.get_future().wait();
  std::atomic<bool> released{false};
  auto checked = std::async(std::launch::async, [&] {
    std::string answer = run(check);
    return std::make_pair(answer, released.load());
  });
  // Long enough for a check that does not wait to have answered.
  EXPECT_EQ(checked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  released = true;
  go.set_value();
  EXPECT_FALSE(listed.get().starts_with("!"));
  const auto [answer, after] = checked.get();
  EXPECT_EQ(answer, "[]");
  EXPECT_TRUE(after);

  // A listing that failed by a fault is no longer under way: a check after it answers at once.
  fault::arm("files.tree.folder", [] { throw std::runtime_error("fault point files.tree.folder"); });
  EXPECT_EQ(run(json{{"kind", "tree"}, {"id", id}}), "!storage");
  fault::disarm_all();
  EXPECT_EQ(run(check), "[]");
}

TEST_F(LocalTest, ChangedFilesWaitForTheListingsAnswerToBeHandedOver) {
  fs::path a = project("a", {{"a.md", "a"}});
  const std::string id = id_of(a);
  open_by_pick(a);
  const json check = {{"kind", "changedFiles"}, {"id", id}, {"paths", {"a.md"}}, {"hashes", {storage::sha256_hex(std::string_view("a"))}}};
  auto decoded = [](json command) {
    desktop::Invoke invoke;
    invoke.cmd = "local";
    invoke.args = json{{"command", std::move(command)}};
    return *shell::decode_local(invoke);
  };
  // Whether the caller lets the answer's hold go: a hold never let go stops the check only a while.
  for (const bool handed : {true, false}) {
    SCOPED_TRACE(handed ? "handed over" : "never handed over");
    std::shared_ptr<void> handing;
    ASSERT_TRUE(run_local_blocking(*local, decoded(json{{"kind", "tree"}, {"id", id}}), &handing));
    ASSERT_TRUE(handing);
    const auto asked = std::chrono::steady_clock::now();
    auto checked = std::async(std::launch::async, [&] { return run(check); });
    EXPECT_EQ(checked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    if (handed) handing.reset();
    const bool answered = checked.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    const auto waited = std::chrono::steady_clock::now() - asked;
    // Let go before asserting, so that a check that waits for good ends with the test.
    handing.reset();
    ASSERT_TRUE(answered);
    EXPECT_EQ(checked.get(), "[]");
    if (!handed) {
      EXPECT_GE(waited, Listings::kAnsweringWait);
    }
  }
  // A listing answered without a caller to hand it over holds nothing back.
  EXPECT_FALSE(run(json{{"kind", "tree"}, {"id", id}}).starts_with("!"));
  auto checked = std::async(std::launch::async, [&] { return run(check); });
  ASSERT_EQ(checked.wait_for(std::chrono::milliseconds(500)), std::future_status::ready);
  EXPECT_EQ(checked.get(), "[]");
}

TEST_F(LocalTest, MetadataPaths) {
  const std::string u1 = "0b5c7e7e-4a43-4f6e-9a65-3b0c6a2f1d10", u2 = "1b5c7e7e-4a43-4f6e-9a65-3b0c6a2f1d10",
                    u3 = "2b5c7e7e-4a43-4f6e-9a65-3b0c6a2f1d10";
  fs::path a = project("a", {{".quillfen/pages/" + u1 + ".json", "{}"},
                             {".quillfen/boards/" + u2 + ".json", "{}"},
                             {".quillfen/tasks/" + u3 + ".json", "{}"},
                             {".quillfen/tasks/notes.json", "{}"},
                             {".quillfen/tasks/deeper/" + u1 + ".json", "{}"}});
  const std::string id = id_of(a);
  open_by_pick(a);
  EXPECT_EQ(run(json{{"kind", "metadataPaths"}, {"id", id}, {"pages", true}}), "[]");
  write(a / ".quillfen/project.json", R"({"id":"p","version":1})");
  json all = run_ok(json{{"kind", "metadataPaths"}, {"id", id}, {"pages", true}});
  json some = run_ok(json{{"kind", "metadataPaths"}, {"id", id}, {"pages", false}});
  auto sorted = [](json list) {
    std::vector<std::string> v = list;
    std::sort(v.begin() + 1, v.end());
    return v;
  };
  EXPECT_EQ(sorted(all), (std::vector<std::string>{".quillfen/project.json", ".quillfen/boards/" + u2 + ".json",
                                                   ".quillfen/pages/" + u1 + ".json", ".quillfen/tasks/" + u3 + ".json"}));
  EXPECT_EQ(sorted(some), (std::vector<std::string>{".quillfen/project.json", ".quillfen/boards/" + u2 + ".json",
                                                    ".quillfen/tasks/" + u3 + ".json"}));
  auto root = storage::open_root(a.string());
  ASSERT_TRUE(root);
  EXPECT_TRUE(metadata_paths(*root, true, 4));
  EXPECT_EQ(metadata_paths(*root, true, 3).error(), FolderError::too_large());
}

TEST_F(LocalTest, MediaAddReadAndDigest) {
  fs::path a = project("a");
  const std::string id = id_of(a);
  // Size and encoding are checked before the folder: no folder is open yet.
  EXPECT_EQ(run(json{{"kind", "addMedia"}, {"id", id}, {"path", "x.png"}, {"data", std::string(90'000'001, 'A')}}),
            "!too_large");
  EXPECT_EQ(run(json{{"kind", "addMedia"}, {"id", id}, {"path", "x.png"}, {"data", "QQ="}}), "!unsupported");
  EXPECT_EQ(run(json{{"kind", "addMedia"}, {"id", id}, {"path", "x.png"}, {"data", "QR=="}}), "!unsupported");
  EXPECT_EQ(run(json{{"kind", "addMedia"}, {"id", id}, {"path", "x.png"}, {"data", "QQ=="}}), "!io");
  open_by_pick(a);
  const std::string bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
  EXPECT_EQ(run(json{{"kind", "addMedia"}, {"id", id}, {"path", "img/x.png"}, {"data", b64(bytes)}}), "null");
  EXPECT_EQ(read(a / "img/x.png"), bytes);
  EXPECT_EQ(run(json{{"kind", "addMedia"}, {"id", id}, {"path", "img/x.png"}, {"data", b64("other")}}),
            "!conflict:img/x.png");
  EXPECT_EQ(run_ok(json{{"kind", "media"}, {"id", id}, {"path", "img/x.png"}}), b64(bytes));
  EXPECT_EQ(run_ok(json{{"kind", "mediaDigest"}, {"id", id}, {"path", "img/x.png"}}),
            json({{"size", 10}, {"digest", storage::sha256_hex(bytes)}}));
  EXPECT_EQ(run(json{{"kind", "media"}, {"id", id}, {"path", "img/none.png"}}), "!not_found");
  EXPECT_EQ(run(json{{"kind", "media"}, {"id", id}, {"path", "page.md"}}), "!unsupported");
}

TEST_F(LocalTest, ExportTargetsAndCopies) {
  fs::path out = base / "out";
  fs::create_directories(out);
  write(out / "taken.html", "keep");
  const std::string data = b64("payload");
  const std::string big(350'000'001, 'A');
  std::string token;
  struct Step {
    std::vector<std::optional<std::string>> dialogs;
    json command;
    std::string want;  // "$TOKEN": a new token, remembered
    std::size_t shown;  // dialogs shown by the step
    long long advance_ms = 0;  // before the step
  };
  auto save = [&](const std::string& name, std::optional<std::string> with_token = std::nullopt,
                  const std::string& body = "") {
    json c{{"kind", "saveCopy"}, {"name", name}, {"data", body.empty() ? data : body}};
    if (with_token) c["token"] = *with_token;
    return c;
  };
  auto pick = [](const std::string& name) { return json{{"kind", "pickExport"}, {"name", name}}; };
  const std::string path = (out / "a.zip").string();
  std::vector<Step> steps = {
      // Refused before any dialog.
      {{}, pick("page.html"), "!bad_path", 0},
      {{}, pick("con.zip"), "!bad_path", 0},
      {{}, save("table.csv"), "!bad_path", 0},
      {{}, save("tool.exe"), "!bad_path", 0},
      {{}, save("page.html", std::nullopt, big), "!too_large", 0},
      {{}, save("page.html", std::nullopt, "cGF5bG9hZA"), "!unsupported", 0},
      // One step through the dialog.
      {{std::nullopt}, save("page.html"), "false", 1},
      {{(out / "page.html").string()}, save("page.html"), "true", 1},
      {{(out / "taken.html").string()}, save("page.html"), "!already_exists", 1},
      {{(out / "page.txt").string()}, save("page.html"), "!bad_path", 1},
      {{(out / ".html").string()}, save("page.html"), "!bad_path", 1},
      {{"relative.html"}, save("page.html"), "!bad_path", 1},
      {{(out / "missing/page.html").string()}, save("page.html"), "!not_found", 1},
      // A NUL would end the name the system sees before its extension.
      {{(out / "evil").string() + std::string(1, '\0') + ".html"}, save("page.html"), "!bad_path", 1},
      // Two steps with a token; the extension test ignores case.
      {{std::nullopt}, pick("a.zip"), "null", 1},
      {{(out / "a.ZIP").string()}, pick("a.zip"), "$TOKEN", 1},
      {{}, save("a.zip", "never"), "!bad_path", 0},
      {{}, save("a.zip", "$TOKEN"), "true", 0},
      {{}, save("a.zip", "$TOKEN"), "!bad_path", 0},
      // Another name uses the token up.
      {{path}, pick("a.zip"), "$TOKEN", 1},
      {{}, save("b.zip", "$TOKEN"), "!bad_path", 0},
      {{}, save("a.zip", "$TOKEN"), "!bad_path", 0},
      // 120 seconds after the pick the token is stale, and used up.
      {{path}, pick("a.zip"), "$TOKEN", 1},
      {{}, save("a.zip", "$TOKEN"), "!bad_path", 0, 120'000},
      {{}, save("a.zip", "$TOKEN"), "!bad_path", 0},
      // Just before that it writes; a file that exists is left untouched.
      {{path}, pick("a.zip"), "$TOKEN", 1},
      {{}, save("a.zip", "$TOKEN"), "true", 0, 119'999},
      {{path}, pick("a.zip"), "$TOKEN", 1},
      {{}, save("a.zip", "$TOKEN", b64("second")), "!already_exists", 0},
      // A cancelled token; a later pick replaces an earlier one.
      {{(out / "c.csv").string()}, pick("c.csv"), "$TOKEN", 1},
      {{}, json{{"kind", "cancelExport"}, {"token", "$TOKEN"}}, "null", 0},
      {{}, save("c.csv", "$TOKEN"), "!bad_path", 0},
      {{(out / "c.csv").string()}, pick("c.csv"), "$TOKEN", 1},
      {{}, json{{"kind", "cancelExport"}, {"token", "other"}}, "null", 0},
      {{}, save("c.csv", "$TOKEN"), "true", 0},
      {{(out / "evil").string() + std::string(1, '\0') + ".zip"}, pick("evil.zip"), "!bad_path", 1},
      {{(out / "d.json").string()}, pick("d.json"), "$TOKEN", 1},
      {{(out / "e.json").string()}, pick("e.json"), "$TOKEN", 1},
      {{}, save("e.json", "$TOKEN"), "true", 0},
      {{(out / "f.zip").string()}, pick("f.zip"), "$TOKEN", 1},
      {{}, save("f.zip", "$TOKEN", big), "!too_large", 0},
      {{}, save("f.zip", "$TOKEN", "@@@@"), "!unsupported", 0},
      {{}, save("f.zip", "$TOKEN"), "true", 0},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto& s = steps[i];
    advanced_ms += s.advance_ms;
    for (auto& d : s.dialogs) dialogs.push_back(d);
    if (s.command.contains("token") && s.command["token"] == "$TOKEN") s.command["token"] = token;
    const std::size_t before = dialog_log.size();
    std::string got = run(s.command);
    EXPECT_EQ(dialog_log.size() - before, s.shown) << "step " << i;
    if (s.want == "$TOKEN") {
      ASSERT_TRUE(got.size() == 38 && got[15] == '4') << "step " << i << ": " << got;
      token = json::parse(got);
    } else {
      EXPECT_EQ(got, s.want) << "step " << i;
    }
    EXPECT_TRUE(dialogs.empty()) << "step " << i;
    dialogs.clear();
  }
  EXPECT_EQ(read(out / "page.html"), "payload");
  EXPECT_EQ(read(out / "a.ZIP"), "payload");
  EXPECT_EQ(read(out / "a.zip"), "payload");
  EXPECT_EQ(read(out / "taken.html"), "keep");
  EXPECT_EQ(read(out / "c.csv"), "payload");
  EXPECT_EQ(read(out / "f.zip"), "payload");
  EXPECT_FALSE(fs::exists(out / "d.json"));
  EXPECT_FALSE(fs::exists(out / "page.txt"));
  EXPECT_FALSE(fs::exists(out / "evil"));
  EXPECT_EQ(dialog_log[0], "save page.html");
}

// Streamed exports into the folder `out`.
class StreamTest : public LocalTest {
 protected:
  void SetUp() override {
    LocalTest::SetUp();
    out = base / "out";
    fs::create_directories(out);
  }
  std::string pick(const std::string& name) {
    dialogs.push_back((out / name).string());
    std::string got = run(json{{"kind", "pickExport"}, {"name", name}});
    EXPECT_EQ(got.size(), 38u) << got;
    return json::parse(got).get<std::string>();
  }
  std::string append(const std::string& token, const std::string& name, const std::string& bytes) {
    return run(json{{"kind", "appendExport"}, {"token", token}, {"name", name}, {"data", b64(bytes)}});
  }
  std::string finish(const std::string& token, const std::string& name) {
    return run(json{{"kind", "finishExport"}, {"token", token}, {"name", name}});
  }
  // Partial files are hidden files of the target's folder.
  std::size_t parts() {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(out)) n += entry.path().filename().string().starts_with(".");
    return n;
  }

  fs::path out;
};

TEST_F(StreamTest, StreamedExports) {

  // In order; nothing stands under the target's name before the end.
  std::string token = pick("a.zip");
  EXPECT_EQ(append(token, "a.zip", "PK"), "null");
  EXPECT_EQ(append(token, "a.zip", std::string("\0\xff rest", 7)), "null");
  EXPECT_FALSE(fs::exists(out / "a.zip"));
  EXPECT_EQ(parts(), 1u);
  EXPECT_EQ(finish(token, "a.zip"), "true");
  EXPECT_EQ(read(out / "a.zip"), std::string("PK\0\xff rest", 9));
  EXPECT_EQ(parts(), 0u);
  // Used up.
  EXPECT_EQ(append(token, "a.zip", "x"), "!bad_path");
  EXPECT_EQ(finish(token, "a.zip"), "!bad_path");

  // Refused before the target: a foreign token or undecodable bytes leave it usable.
  token = pick("b.zip");
  EXPECT_EQ(append("other", "b.zip", "x"), "!bad_path");
  EXPECT_EQ(run(json{{"kind", "appendExport"}, {"token", token}, {"name", "b.zip"}, {"data", "@@@@"}}), "!unsupported");
  EXPECT_EQ(run(json{{"kind", "appendExport"}, {"token", token}, {"name", "b.html"}, {"data", b64("x")}}), "!bad_path");
  // Each chunk keeps the target fresh: the end comes 200 s after the pick.
  advanced_ms += 100'000;
  EXPECT_EQ(append(token, "b.zip", "one"), "null");
  advanced_ms += 100'000;
  EXPECT_EQ(finish(token, "b.zip"), "true");
  EXPECT_EQ(read(out / "b.zip"), "one");

  // Each of these drops the target and its partial file; nothing is left behind.
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> end;
    std::string want;
  };
  const Case cases[] = {
      {"another name", [&](const std::string& t) { return append(t, "other.zip", "x"); }, "!bad_path"},
      {"120 s after the last chunk",
       [&](const std::string& t) {
         advanced_ms += 120'000;
         return append(t, "c.zip", "x");
       },
       "!bad_path"},
      {"cancelled", [&](const std::string& t) { return run(json{{"kind", "cancelExport"}, {"token", t}}); }, "null"},
      {"a file that appeared meanwhile is kept",
       [&](const std::string& t) {
         write(out / "c.zip", "theirs");
         return finish(t, "c.zip");
       },
       "!already_exists"},
      {"a later pick", [&](const std::string&) { pick("d.zip"); return std::string("picked"); }, "picked"},
  };
  for (const auto& c : cases) {
    fs::remove(out / "c.zip");
    token = pick("c.zip");
    EXPECT_EQ(append(token, "c.zip", "partial"), "null") << c.what;
    EXPECT_EQ(c.end(token), c.want) << c.what;
    EXPECT_EQ(finish(token, "c.zip"), "!bad_path") << c.what;
    EXPECT_EQ(parts(), 0u) << c.what;
    EXPECT_EQ(fs::exists(out / "c.zip") ? read(out / "c.zip") : "", c.want == "!already_exists" ? "theirs" : "")
        << c.what;
  }

  // A file already at the target is told at the first chunk.
  write(out / "e.zip", "keep");
  token = pick("e.zip");
  EXPECT_EQ(append(token, "e.zip", "x"), "!already_exists");
  EXPECT_EQ(finish(token, "e.zip"), "!bad_path");
  EXPECT_EQ(read(out / "e.zip"), "keep");
  // Nothing streamed gives an empty file.
  token = pick("f.csv");
  EXPECT_EQ(finish(token, "f.csv"), "true");
  EXPECT_EQ(read(out / "f.csv"), "");

  // The process ending mid-way leaves no partial file.
  token = pick("g.zip");
  EXPECT_EQ(append(token, "g.zip", "x"), "null");
  EXPECT_EQ(parts(), 1u);
  local.reset();
  EXPECT_EQ(parts(), 0u);
  EXPECT_FALSE(fs::exists(out / "g.zip"));
}

// A part is flushed beside the stream, from its first bytes on: the end waits for a flush under
// way before it names the file, and answers a failed flush, leaving nothing behind.
TEST_F(StreamTest, FlushedBesideTheStream) {
  using namespace std::chrono_literals;
  std::atomic<int> flushes{0};
  fault::arm("files.export.flush", [&] { ++flushes; });
  std::string token = pick("a.csv");
  EXPECT_EQ(append(token, "a.csv", "one"), "null");
  for (int i = 0; i < 1000 && flushes == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(flushes, 1) << "flushed before the end is asked for";
  EXPECT_EQ(finish(token, "a.csv"), "true");
  EXPECT_EQ(read(out / "a.csv"), "one");

  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  flushes = 0;
  fault::arm("files.export.flush", [&, released] {
    if (++flushes == 1) entered.set_value();
    released.wait();
  });
  token = pick("b.csv");
  EXPECT_EQ(append(token, "b.csv", "two"), "null");
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready) << "a flush under way";
  // Bytes written while a flush runs get a flush of their own.
  EXPECT_EQ(append(token, "b.csv", ", more"), "null");
  auto ending = std::async(std::launch::async, [&] { return finish(token, "b.csv"); });
  EXPECT_EQ(ending.wait_for(300ms), std::future_status::timeout) << "the end waits for the flush";
  EXPECT_FALSE(fs::exists(out / "b.csv"));
  release.set_value();
  EXPECT_EQ(ending.get(), "true");
  EXPECT_EQ(flushes, 2);
  EXPECT_EQ(read(out / "b.csv"), "two, more");

  fault::arm("files.export.flush", [] { throw std::runtime_error("the flush fails"); });
  token = pick("c.csv");
  EXPECT_EQ(append(token, "c.csv", "three"), "null");
  EXPECT_EQ(finish(token, "c.csv"), "!io");
  EXPECT_FALSE(fs::exists(out / "c.csv"));
  EXPECT_EQ(parts(), 0u);
  fault::disarm("files.export.flush");
}

TEST_F(StreamTest, PostedExportPieces) {
  auto post = [&](const std::string& token, std::uint64_t at, const std::string& bytes) {
    return post_export_piece(*local, token, at, bytes).value_or("written");
  };
  const std::string other = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d";
  const std::string most(desktop::kMostPieceBytes, 'm');

  // Each piece lands at its offset; pieces and messages add to the same file.
  std::string token = pick("a.zip");
  EXPECT_EQ(post(token, 0, "PK"), "written");
  EXPECT_EQ(append(token, "a.zip", "12"), "null");
  EXPECT_EQ(post(token, 4, most), "written");
  EXPECT_EQ(post(token, 4 + most.size(), std::string("\0\xff", 2)), "written");
  EXPECT_EQ(finish(token, "a.zip"), "true");
  EXPECT_EQ(read(out / "a.zip"), "PK12" + most + std::string("\0\xff", 2));

  // Refused, the target kept: the next right piece still lands.
  struct Kept {
    const char* what;
    std::string token;
    std::uint64_t at;
    std::string bytes;
    std::string want;
  };
  token = pick("b.zip");
  const Kept kept[] = {
      {"another token", other, 0, "x", "bad_path"},
      {"one byte over the most", token, 0, most + "x", "too_large"},
  };
  for (const auto& c : kept) EXPECT_EQ(post(c.token, c.at, c.bytes), c.want) << c.what;
  EXPECT_EQ(post(token, 0, "one"), "written");
  EXPECT_EQ(finish(token, "b.zip"), "true");
  EXPECT_EQ(read(out / "b.zip"), "one");

  // Each of these drops the target and what it wrote: nothing is left behind.
  struct Dropped {
    const char* what;
    std::function<std::string(const std::string&)> next;
    std::string want;
  };
  const Dropped dropped[] = {
      {"a piece repeated", [&](const std::string& t) { return post(t, 0, "partial"); }, "bad_path"},
      {"a piece skipped", [&](const std::string& t) { return post(t, 8, "x"); }, "bad_path"},
      {"120 s after the last piece",
       [&](const std::string& t) {
         advanced_ms += 120'000;
         return post(t, 7, "x");
       },
       "bad_path"},
      {"after a cancel",
       [&](const std::string& t) {
         run(json{{"kind", "cancelExport"}, {"token", t}});
         return post(t, 7, "x");
       },
       "bad_path"},
      {"after a later pick",
       [&](const std::string& t) {
         pick("d.zip");
         return post(t, 7, "x");
       },
       "bad_path"},
      {"a write the disk cuts short",
       [&](const std::string& t) {
         // Past the process's file size limit a write stops short, then fails.
         struct rlimit was;
         ::getrlimit(RLIMIT_FSIZE, &was);
         auto handler = ::signal(SIGXFSZ, SIG_IGN);
         struct rlimit small = {4096, was.rlim_max};
         ::setrlimit(RLIMIT_FSIZE, &small);
         std::string answer = post(t, 7, std::string(8192, 'x'));
         ::setrlimit(RLIMIT_FSIZE, &was);
         ::signal(SIGXFSZ, handler);
         return answer;
       },
       "io"},
  };
  for (const auto& c : dropped) {
    token = pick("c.zip");
    EXPECT_EQ(post(token, 0, "partial"), "written") << c.what;
    EXPECT_EQ(c.next(token), c.want) << c.what;
    EXPECT_EQ(post(token, 7, "x"), "bad_path") << c.what;
    EXPECT_EQ(finish(token, "c.zip"), "!bad_path") << c.what;
    EXPECT_EQ(parts(), 0u) << c.what;
    EXPECT_FALSE(fs::exists(out / "c.zip")) << c.what;
  }

  // Finished: the token is spent.
  token = pick("e.zip");
  EXPECT_EQ(finish(token, "e.zip"), "true");
  EXPECT_EQ(post(token, 0, "x"), "bad_path");
  EXPECT_EQ(read(out / "e.zip"), "");
}

TEST_F(LocalTest, PickExportShowsItsDialogWithoutTheLock) {
  fs::path out = base / "out.zip";
  local.reset();
  Host host;
  std::string inside;
  host.save_file = [&](const std::string&) -> std::optional<std::string> {
    // With the lock held this call could never finish.
    auto answer = run(json{{"kind", "cache"}, {"key", "k"}});
    inside = answer;
    return out.string();
  };
  auto made = make_local((base / "data").string(), std::move(host));
  ASSERT_TRUE(made);
  local = std::move(*made);
  EXPECT_EQ(run(json{{"kind", "pickExport"}, {"name", "out.zip"}}).size(), 38u);
  EXPECT_EQ(inside, "null");
}

TEST_F(LocalTest, ShowOpensOnlyWhatStartsNoProgram) {
  fs::path a = project("a", {{"page.md", "# p"},
                             {"photo.png", "png"},
                             {"tool.exe", "MZ"},
                             {"exec.md", "# e"},
                             {"shebang.txt", "#!/bin/sh\nrm -rf ~\n"},
                             {"entry.txt", "\n# comment\n[Desktop Entry]\nExec=x\n"},
                             {"elf.png", "\x7f" "ELF\x02\x01"},
                             {"notes/in.md", "i"}});
  std::string pe(256, '\0');
  pe.replace(0, 2, "MZ");
  pe[0x3C] = static_cast<char>(0x80);
  pe.replace(0x80, 4, std::string("PE\0\0", 4));
  write(a / "pe.docx", pe);
  write(a / "mz.md", "MZ is a fine way to start a line");
  fs::permissions(a / "exec.md", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_symlink(a / "page.md", a / "link.md");
  const std::string id = id_of(a);
  open_by_pick(a);
  const std::string root = storage::open_root(a.string())->path;
  struct Row {
    std::string path;
    bool open;
    std::string want;
    std::string opened;  // what reached the opener, if anything
  };
  const Row rows[] = {
      {"page.md", true, "null", "open " + root + "/page.md"},
      {"photo.png", true, "null", "open " + root + "/photo.png"},
      {"mz.md", true, "null", "open " + root + "/mz.md"},
      {"page.md", false, "null", "reveal " + root + "/page.md"},
      {"notes", false, "null", "reveal " + root + "/notes"},
      {"notes", true, "!unsupported", ""},
      {"tool.exe", true, "!unsupported", ""},
      {"tool.exe", false, "null", "reveal " + root + "/tool.exe"},
      {"exec.md", true, "!unsupported", ""},
      {"shebang.txt", true, "!unsupported", ""},
      {"entry.txt", true, "!unsupported", ""},
      {"elf.png", true, "!unsupported", ""},
      {"pe.docx", true, "!unsupported", ""},
      {"missing.md", true, "!not_found", ""},
      {"missing.md", false, "!not_found", ""},
      {"link.md", true, "!bad_path", ""},
      {"../a/page.md", false, "!bad_path", ""},
  };
  for (const auto& row : rows) {
    opened.clear();
    EXPECT_EQ(run(json{{"kind", "show"}, {"id", id}, {"path", row.path}, {"open", row.open}}), row.want) << row.path;
    EXPECT_EQ(opened, row.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.opened})
        << row.path;
  }
  opener_ok = false;
  EXPECT_EQ(run(json{{"kind", "show"}, {"id", id}, {"path", "page.md"}, {"open", true}}), "!unsupported");
  EXPECT_EQ(run(json{{"kind", "show"}, {"id", id}, {"path", "page.md"}, {"open", false}}), "!unsupported");
}

}  // namespace
}  // namespace files::testing
