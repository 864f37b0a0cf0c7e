// The folder watcher: reports to events as a pure translation, then real inotify on real folders.
#include <memory>
#include <set>
#include <thread>

#include "native/files/test_support.h"
#include "native/files/watcher.h"

namespace files::testing {
namespace {

using std::chrono::milliseconds;

Report report(EventClass kind, std::vector<std::string> paths, ModifyKind modify = ModifyKind::Unspecified) {
  Report r;
  r.kind = kind;
  r.modify = modify;
  r.paths = std::move(paths);
  return r;
}

TEST(WatcherTranslation, ReportsToEvents) {
  const std::vector<std::string> ignore = {"Library"};
  Dirs dirs({"known", "a"});
  const std::set<std::string> on_disk = {"/r/newdir", "/r/a/b"};
  WatchedFolder folder{"ID", "/r", ignore, dirs, [&](const std::string& p) { return on_disk.contains(p); }};
  const std::string uuid = "0b5c7e7e-4a43-4f6e-9a65-3b0c6a2f1d10";
  using E = EventClass;
  using M = ModifyKind;
  Report error;
  error.error = true;
  Report rescan = report(E::Modify, {"/elsewhere/a.md"}, M::Data);
  rescan.rescan = true;
  struct Row {
    const char* name;
    Report in;
    std::optional<DiskChanged> out;
  };
  auto changed = [](std::vector<std::string> paths, bool scan) { return DiskChanged{"ID", std::move(paths), scan}; };
  const Row rows[] = {
      {"error", error, changed({}, true)},
      {"access", report(E::Access, {"/r/a.md"}), std::nullopt},
      {"new page deep down", report(E::Create, {"/r/a/b/page.md"}), changed({"a/b/page.md"}, true)},
      {"page content", report(E::Modify, {"/r/page.md"}, M::Data), changed({"page.md"}, true)},
      {"canvas content", report(E::Modify, {"/r/x.CANVAS"}, M::Unspecified), changed({"x.CANVAS"}, true)},
      {"media content", report(E::Modify, {"/r/img.png"}, M::Data), changed({"img.png"}, false)},
      {"media metadata", report(E::Modify, {"/r/img.png"}, M::Metadata), changed({"img.png"}, false)},
      {"media renamed", report(E::Modify, {"/r/img.png"}, M::Name), changed({"img.png"}, true)},
      {"media created", report(E::Create, {"/r/img.png"}), changed({"img.png"}, true)},
      {"media and page content", report(E::Modify, {"/r/img.png", "/r/p.md"}, M::Data),
       changed({"img.png", "p.md"}, true)},
      {"ignored top folder", report(E::Create, {"/r/Library/x.md"}), std::nullopt},
      {"ignored in lower case", report(E::Create, {"/r/library/x.md"}), std::nullopt},
      {"ignored name deeper", report(E::Create, {"/r/a/Library/x.md"}), changed({"a/Library/x.md"}, true)},
      {"other file type", report(E::Create, {"/r/notes.docx"}), std::nullopt},
      {"new folder on disk", report(E::Create, {"/r/newdir"}), changed({"newdir"}, true)},
      {"known folder", report(E::Remove, {"/r/known"}), changed({"known"}, true)},
      {"vanished non-folder", report(E::Remove, {"/r/gone"}), std::nullopt},
      {"folder content", report(E::Modify, {"/r/known"}, M::Data), std::nullopt},
      {"side folder created", report(E::Create, {"/r/.quillfen/boards"}), changed({}, true)},
      {"side root", report(E::Remove, {"/r/.quillfen"}), changed({}, true)},
      {"side folder drops the rest", report(E::Modify, {"/r/a.md", "/r/.quillfen/pages", "/r/b.md"}, M::Name),
       changed({}, true)},
      {"side folder content", report(E::Modify, {"/r/.quillfen/boards"}, M::Data), std::nullopt},
      {"side file", report(E::Modify, {"/r/.quillfen/boards/" + uuid + ".json"}, M::Data),
       changed({".quillfen/boards/" + uuid + ".json"}, true)},
      {"marker", report(E::Create, {"/r/.quillfen/project.json"}), changed({".quillfen/project.json"}, true)},
      {"not a side file", report(E::Create, {"/r/.quillfen/notes.json"}), std::nullopt},
      {"hidden page", report(E::Create, {"/r/.cache/a.md"}), std::nullopt},
      {"refused name", report(E::Create, {"/r/con.md"}), std::nullopt},
      {"outside", report(E::Create, {"/other/a.md", "/rx/a.md"}), std::nullopt},
      {"rescan flag", rescan, changed({}, true)},
      {"unspecified without paths", report(E::Unspecified, {}), changed({}, true)},
      {"other without paths", report(E::Other, {}), changed({}, true)},
      {"create without paths", report(E::Create, {}), std::nullopt},
      {"the root itself", report(E::Modify, {"/r"}, M::Data), changed({}, true)},
      {"the root and a page", report(E::Create, {"/r", "/r/a.md"}), changed({"a.md"}, true)},
      {"not UTF-8", report(E::Create, {"/r/\xff.md"}), std::nullopt},
      // A backslash is part of a Linux name: never read as a separator.
      {"backslash", report(E::Create, {"/r/a\\b.md"}), std::nullopt},
      {"move within", report(E::Modify, {"/r/old.md", "/r/new.md"}, M::Name), changed({"old.md", "new.md"}, true)},
  };
  for (const auto& row : rows) EXPECT_EQ(translate_report(folder, row.in), row.out) << row.name;
}

TEST(WatcherTranslation, KnownFoldersNeedNoDiskLookup) {
  Dirs dirs({"known"});
  bool asked = false;
  const std::vector<std::string> ignore;
  WatchedFolder folder{"ID", "/r", ignore, dirs, [&](const std::string&) {
                         asked = true;
                         return false;
                       }};
  EXPECT_EQ(translate_report(folder, report(EventClass::Remove, {"/r/known"})), (DiskChanged{"ID", {"known"}, true}));
  EXPECT_FALSE(asked);
  EXPECT_EQ(translate_report(folder, report(EventClass::Remove, {"/r/other"})), std::nullopt);
  EXPECT_TRUE(asked);
}

// Real inotify on a real folder through the opened `local` state.
class WatcherTest : public LocalFixture {
 protected:
  void SetUp() override {
    LocalFixture::SetUp();
    dir = project("w", {{"pic.png", "png"}, {"old.md", "o"}, {"sub/in.md", "i"}});
    json opened = open_by_pick(dir);
    ASSERT_EQ(opened["watching"], true);
    id = opened["id"];
  }
  // An event of this folder whose paths hold `path`, with `scan` as given.
  bool saw(const std::string& path, std::optional<bool> scan = true, const std::string& of = "") {
    const std::string want_id = of.empty() ? id : of;
    return wait_for_event([&](const json& p) {
      if (p["id"] != want_id || (scan && p["scan"] != *scan)) return false;
      for (const auto& q : p["paths"]) {
        if (q == path) return true;
      }
      return false;
    });
  }
  // Every event so far, once a marker file made after them has been reported.
  std::vector<json> settled(const fs::path& folder, const std::string& marker_id) {
    write(folder / "marker.md", "m");
    EXPECT_TRUE(saw("marker.md", true, marker_id));
    std::lock_guard lock(mutex);
    return events;
  }
  static bool mentions(const std::vector<json>& events, const std::string& text) {
    for (const auto& e : events) {
      if (e.dump().find(text) != std::string::npos) return true;
    }
    return false;
  }

  fs::path dir;
  std::string id;
};

TEST_F(WatcherTest, CreateDeleteAndContent) {
  write(dir / "new.md", "n");
  EXPECT_TRUE(saw("new.md"));
  fs::remove(dir / "old.md");
  EXPECT_TRUE(saw("old.md"));
  // New content of a media file needs no reconciling; of a page it does.
  write(dir / "pic.png", "new png");
  EXPECT_TRUE(saw("pic.png", false));
  write(dir / "sub/in.md", "changed");
  EXPECT_TRUE(saw("sub/in.md"));
  // Files the workspace never shows, hidden folders and names with a backslash: nothing.
  write(dir / "notes.docx", "d");
  write(dir / ".hidden/h.md", "h");
  write(dir / "back\\slash.md", "b");
  auto seen = settled(dir, id);
  EXPECT_FALSE(mentions(seen, "notes.docx"));
  EXPECT_FALSE(mentions(seen, "h.md"));
  EXPECT_FALSE(mentions(seen, "slash"));
  EXPECT_FALSE(mentions(seen, "back/"));
}

TEST_F(WatcherTest, NestedFoldersAndRenames) {
  // Folders made at once with a file inside: the file is found though its folders are new.
  fs::create_directories(dir / "x/y/z");
  write(dir / "x/y/z/deep.md", "d");
  EXPECT_TRUE(saw("x"));
  EXPECT_TRUE(saw("x/y/z/deep.md"));
  // A renamed folder keeps being watched under its new name.
  fs::rename(dir / "x", dir / "v");
  EXPECT_TRUE(saw("v"));
  write(dir / "v/y/after.md", "a");
  EXPECT_TRUE(saw("v/y/after.md"));
  // A folder moved in from outside, with what it holds.
  write(base / "outside/o.md", "o");
  fs::rename(base / "outside", dir / "inside");
  EXPECT_TRUE(saw("inside"));
  write(dir / "inside/later.md", "l");
  EXPECT_TRUE(saw("inside/later.md"));
  // Deleted and made again at once: the new folder is the one watched.
  fs::remove_all(dir / "inside");
  fs::create_directories(dir / "inside");
  write(dir / "inside/again.md", "a");
  EXPECT_TRUE(saw("inside/again.md"));
  // A folder moved out is no longer watched.
  fs::rename(dir / "v", base / "away");
  EXPECT_TRUE(wait_for_event([&](const json& p) { return p["paths"] == json::array({"v"}); }));
  write(base / "away/y/gone.md", "g");
  auto seen = settled(dir, id);
  EXPECT_FALSE(mentions(seen, "gone.md"));
}

// Unpacking into a temporary folder and renaming it: the new folder's create event is read
// after the move, under a path that is gone.
TEST_F(WatcherTest, AFolderMadeAndMovedAtOnceIsWatched) {
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const std::string a = "unpack" + std::to_string(i), b = "done" + std::to_string(i);
    fs::create_directories(dir / a);
    ASSERT_TRUE(saw(a));
    fs::create_directories(dir / a / "inner");
    fs::rename(dir / a, dir / b);
    write(dir / b / "inner/later.md", "l");
    EXPECT_TRUE(saw(b + "/inner/later.md"));
  }
}

TEST_F(WatcherTest, AMovedTreeMadeAMomentBeforeIsWatchedAndReported) {
  fs::create_directories(dir / "tmp");
  ASSERT_TRUE(saw("tmp"));
  fs::create_directories(dir / "tmp/x/y/z");
  write(dir / "tmp/x/y/z/early.md", "e");
  fs::rename(dir / "tmp", dir / "final");
  EXPECT_TRUE(saw("final"));
  write(dir / "final/x/y/z/deep.md", "d");
  EXPECT_TRUE(saw("final/x/y/z/deep.md"));
  write(dir / "final/x/top.md", "t");
  EXPECT_TRUE(saw("final/x/top.md"));
  auto seen = settled(dir, id);
  EXPECT_TRUE(mentions(seen, "early.md"));
}

TEST_F(WatcherTest, NothingAfterCloseOrForTheFolderBefore) {
  fs::path other = project("other");
  json second = open_by_pick(other);
  const std::string other_id = second["id"];
  clear_events();
  write(dir / "first.md", "f");
  auto seen = settled(other, other_id);
  for (const auto& e : seen) EXPECT_EQ(e["payload"]["id"], other_id) << e;
  EXPECT_EQ(run(json{{"kind", "close"}}), "null");
  clear_events();
  write(other / "late.md", "l");
  fs::create_directories(other / "late");
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_TRUE(wait_events(1, milliseconds(0)).empty());
}

TEST_F(WatcherTest, AWatchThatCannotBeAddedAsksForAFullScan) {
  fault::arm("files.watch.add", [] { throw std::runtime_error("no watch"); });
  fs::create_directories(dir / "unwatched");
  EXPECT_TRUE(wait_for_event([&](const json& p) { return p["scan"] == true && p["paths"].empty(); }));
}

// The kernel's queue overflows while the watcher is busy: one full scan, and every folder,
// old or made during the flood, is watched again afterwards.
TEST_F(WatcherTest, OverflowAsksForAFullScanAndWatchesAgain) {
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  limit_file >> limit;
  if (limit <= 0 || limit > 100'000) GTEST_SKIP() << "queue limit " << limit;
  // Owned with the hook, not by this frame: the watcher's thread may still emit after the test
  // body returns, and must then find the gate open instead of a destroyed one.
  struct Gate {
    std::mutex mutex;
    std::atomic<bool> holding{true};
  };
  auto gate = std::make_shared<Gate>();
  std::unique_lock closed(gate->mutex);
  on_emit = [gate] {
    if (gate->holding) std::lock_guard wait(gate->mutex);
  };
  write(dir / "first.md", "f");  // the watcher stops at this event until the flood is over
  std::this_thread::sleep_for(milliseconds(100));
  for (long i = 0; i < limit + 100; ++i) write(dir / "sub" / (std::to_string(i) + ".md"), "");
  fs::create_directories(dir / "made/during");
  gate->holding = false;
  closed.unlock();
  EXPECT_TRUE(wait_for_event([&](const json& p) { return p["scan"] == true && p["paths"].empty(); },
                             milliseconds(10'000)));
  write(dir / "made/during/after.md", "a");
  EXPECT_TRUE(saw("made/during/after.md", true));
  write(dir / "sub/old-folder.md", "o");
  EXPECT_TRUE(saw("sub/old-folder.md", true));
  write(dir / "top.md", "t");
  EXPECT_TRUE(saw("top.md", true));
}

TEST_F(WatcherTest, LostRootAsksForAFullScan) {
  fs::rename(dir, base / "moved");
  EXPECT_TRUE(wait_for_event([&](const json& p) { return p["id"] == id && p["scan"] == true && p["paths"].empty(); }));
}

}  // namespace
}  // namespace files::testing
