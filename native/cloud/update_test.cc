#include "native/cloud/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "native/cloud/test_cloud.h"
#include "folder/journal/text.h"

namespace cloud {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Received;
using testing::Reply;
using testing::StandIn;

// A file that can't be opened reads as an empty string, so a vanished program shows up as a byte
// mismatch, not as an exception.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// following command reads it.
void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}
// The command goes through the shell, which the redirections and quotes in the callers rely on. A
// failed ASSERT returns from this helper alone: the test is marked failed, but the caller carries
// on.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

TEST(Versions, Order) {
  // Numbers compare as numbers, so 0.1.10 is above 0.1.9 and rc.10 above rc.2. A pre-release sorts
  // below its release, a word in it above a number, and build metadata counts for nothing.
  // `nullopt` means that a text is no version: a leading zero, a missing part or a `v` prefix.
  const std::tuple<const char*, const char*, std::optional<int>> cases[] = {
      {"0.2.0", "0.1.3", 1},       {"0.1.3", "0.1.3", 0},         {"0.1.2", "0.1.3", -1},
      {"0.1.10", "0.1.9", 1},      {"1.0.0-rc.1", "1.0.0", -1},   {"1.0.0-rc.2", "1.0.0-rc.10", -1},
      {"1.0.0-alpha", "1.0.0-1", 1}, {"1.0.0+build", "1.0.0", 0}, {"01.0.0", "1.0.0", std::nullopt},
      {"1.0", "1.0.0", std::nullopt}, {"v1.0.0", "1.0.0", std::nullopt},
  };
  for (const auto& [a, b, want] : cases) EXPECT_EQ(compare_versions(a, b), want) << a << " vs " << b;
}

// Releases signed with the real minisign tool, served by the stand-in as feed and download.
class UpdateTest : public ::testing::Test {
 protected:
  // The order matters: `sign` needs the key files, and `serve` fills both replies before the
  // handler that hands them out is installed.
  void SetUp() override {
    char tmpl[] = "/tmp/quillfen-update-XXXXXX";
    dir = ::mkdtemp(tmpl);
    fs::create_directories(dir / "app");
    program = dir / "app" / "quillfen";
    fs::copy_file("/bin/true", program);
    fs::permissions(program, fs::perms(0755));
    old_bytes = read(program);
    // The release has to differ in bytes from the installed copy, or a comparison could not tell
    // whether the program was replaced.
    release_bytes = read("/bin/false");
    // `-W` makes keys without a password, so no prompt blocks the run. The updater is given the
    // public half of `k`; `other` exists to sign a release that must be refused.
    for (const char* k : {"k", "other"}) {
      run("minisign -G -W -f -p " + (dir / (std::string(k) + ".pub")).string() + " -s " +
          (dir / (std::string(k) + ".key")).string() + " >/dev/null");
    }
    serve(release_bytes, sign(release_bytes, "version:0.2.0"));
    standin.handle([this](const Received& r) {
      // Pairs with the locks in the tests and in `serve`. The returned reply is copied before the
      // lock is released, so a request sees the old reply or the new one, not a mix.
      std::lock_guard lock(mutex);
      if (r.target.starts_with("/downloads/updates/")) return feed;
      if (r.target == "/files/quillfen") return file;
      return Reply::json(404, "{}");
    });
    HttpOptions options;
    options.user_agent = kUserAgent;
    options.ca_file = standin.ca_file();
    client = HttpClient::create(options);
  }
  void TearDown() override {
    // A test that stopped early may have left the folder immutable, and then its files could not
    // be deleted. The result is ignored because the flag is normally not set.
    std::system(("chattr -i " + (dir / "app").string() + " 2>/dev/null").c_str());
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The .minisig text of `bytes` signed with key `key` and this trusted comment.
  std::string sign(const std::string& bytes, const std::string& comment, const std::string& key = "k",
                   bool legacy = false) {
    // The scratch files lie beside `app`, not in it, so they don't show up in `leftovers`. A later
    // call overwrites them. The comment is put between single quotes for the shell and so must not
    // contain one.
    write(dir / "signed", bytes);
    run("minisign -S -W " + std::string(legacy ? "-l " : "") + "-s " + (dir / (key + ".key")).string() + " -m " +
        (dir / "signed").string() + " -t '" + comment + "' -x " + (dir / "signed.minisig").string() + " >/dev/null");
    return read(dir / "signed.minisig");
  }
  // Takes `mutex` itself, so a caller must not hold it. The download reply is rebuilt from
  // scratch, which also drops a mode set earlier.
  void serve(const std::string& bytes, const std::string& signature, const std::string& version = "0.2.0") {
    std::lock_guard lock(mutex);
    feed = Reply::json(200, json{{"notes", "Fixes"}, {"signature", signature}, {"url", standin.origin() + "/files/quillfen"},
                                 {"version", version}}
                                .dump());
    file = Reply();
    file.headers = {{"content-type", "application/octet-stream"}};
    file.body = bytes;
  }
  // Makes a new Updater for every call, with 0.1.3 as the installed version. The configured key is
  // the whole text of the `.pub` file in base64.
  std::shared_ptr<Updater> updater() {
    auto settings = updater_settings(standin.origin() + "/downloads/updates/{{target}}/{{arch}}/{{current_version}}",
                                     journal::encode_base64(read(dir / "k.pub")));
    EXPECT_TRUE(settings);
    return std::make_shared<Updater>(
        Updater{client, *settings, program.string(), "0.1.3", [this] { restarted.fetch_add(1); }});
  }
  // The answer as JSON text or the code; "restart" when it restarted instead.
  std::string update(UpdateCall call) {
    // Shared with the callback, so an answer that arrives after the wait below has given up still
    // has a promise to fill.
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    // Read before the call starts; an earlier restart then isn't taken for this one, and a quick
    // one isn't missed.
    int before = restarted.load();
    run_update(runtime, updater(), call, [promise](UpdateResult r) { promise->set_value(r ? r->dump() : r.error()); });
    // 1000 waits of 10 ms give a call about ten seconds before it counts as "timeout".
    for (int i = 0; i < 1000; ++i) {
      if (future.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) return future.get();
      if (restarted.load() != before) return "restart";
    }
    return "timeout";
  }
  // Lists whatever is in the program's folder, so a temporary file that an install left behind
  // makes the comparison with the single name fail.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "app")) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir, program;
  std::string old_bytes, release_bytes;
  StandIn standin;
  // Guards `feed` and `file`.
  std::mutex mutex;
  Reply feed, file;
  std::shared_ptr<HttpClient> client;
  desktop::Runtime runtime;
  // Atomic because `update` polls it while the restart callback may run on another thread.
  std::atomic<int> restarted{0};
};

TEST_F(UpdateTest, OfferAndItsRequest) {
  EXPECT_EQ(update({false, std::nullopt, "en"}), R"({"body":"Fixes","version":"0.2.0"})");
  EXPECT_EQ(update({false, std::nullopt, "en"}), R"({"body":"Fixes","version":"0.2.0"})");
  // English is asked for on an exact "en" alone: "EN", "en-GB" and no language at all go out as
  // "ru".
  update({false, std::nullopt, "EN"});
  update({false, std::nullopt, "en-GB"});
  update({false, std::nullopt, std::nullopt});
  auto got = standin.received();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].target, "/downloads/updates/linux/x86_64/0.1.3");
  std::vector<std::string> languages;
  for (const auto& r : got) languages.push_back(r.header("accept-language").value_or(""));
  EXPECT_EQ(languages, (std::vector<std::string>{"en", "en", "ru", "ru", "ru"}));
  // The complete list is compared, in order, so a header added to the request fails here too.
  std::vector<std::string> names;
  for (const auto& [n, v] : got[0].headers) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"host", "user-agent", "accept", "accept-language"}));
  EXPECT_EQ(got[0].header("user-agent"), "Quillfen/0.1.3");
  EXPECT_EQ(read(program), old_bytes);
}

TEST_F(UpdateTest, NoReleaseAndChangedReleases) {
  // The comment names 0.2.0, yet the checks below expect 0.3.0 to be offered with this same
  // signature: a check doesn't hold the comment against the version, an install does.
  const std::string sig = sign(release_bytes, "version:0.2.0");
  struct Case {
    const char* name;
    Reply feed;
    UpdateCall call;
    std::string want;
  };
  auto release = [&](std::string version) {
    return Reply::json(200, json{{"notes", nullptr}, {"signature", sig}, {"url", standin.origin() + "/files/quillfen"},
                                 {"version", version}}
                                .dump());
  };
  // Release 0.3.0 with one more member nested 65536 levels deep.
  auto deep = [&](std::string name) {
    std::string text =
        json{{"signature", sig}, {"url", standin.origin() + "/files/quillfen"}, {"version", "0.3.0"}}.dump();
    // Drops the closing brace so the nested member can be added as text: `{...}` becomes
    // `{...,"extra":[[...]]}`. The nesting is thus never built as a JSON value here.
    text.pop_back();
    return Reply::json(200, text + ",\"" + name + "\":" + std::string(1 << 16, '[') + std::string(1 << 16, ']') + "}");
  };
  Reply none;
  none.status = 204;
  Reply broken = Reply::json(200, R"({"version":"0.2.0"})");
  // A call holds the install flag, the version the user agreed to and the language. With 0.1.3
  // installed, 0.1.3 and 0.1.0 are no offer. An install whose agreed version is absent or differs
  // from the feed's gives "update_changed". Deep nesting spoils the answer in `notes`, which is
  // read, but not in a member the updater doesn't know.
  const std::vector<Case> cases = {
      {"204", none, {false, {}, {}}, "null"},
      {"equal", release("0.1.3"), {false, {}, {}}, "null"},
      {"older", release("0.1.0"), {false, {}, {}}, "null"},
      {"notes null", release("0.3.0"), {false, {}, {}}, R"({"body":null,"version":"0.3.0"})"},
      {"install without a release", none, {true, "0.1.3", {}}, "update_changed"},
      {"install without expected", release("0.2.0"), {true, {}, {}}, "update_changed"},
      {"install of another version", release("0.3.0"), {true, "0.2.0", {}}, "update_changed"},
      {"500", Reply::json(500, "{}"), {false, {}, {}}, "network"},
      {"unreadable", broken, {false, {}, {}}, "network"},
      {"deep notes", deep("notes"), {false, {}, {}}, "network"},
      {"deep unknown member", deep("extra"), {false, {}, {}}, R"({"body":null,"version":"0.3.0"})"},
      {"not a version", release("next"), {false, {}, {}}, "network"},
  };
  for (const auto& c : cases) {
    {
      // The inner block ends the lock before `update` runs. Held any longer, it would block the
      // handler and the call would time out.
      std::lock_guard lock(mutex);
      feed = c.feed;
    }
    EXPECT_EQ(update(c.call), c.want) << c.name;
  }
  EXPECT_EQ(read(program), old_bytes);
  EXPECT_EQ(restarted.load(), 0);
}

TEST_F(UpdateTest, FeedUnreachableIsNetwork) {
  auto u = updater();
  u->settings.endpoint = "https://127.0.0.1:1/downloads/updates/{{target}}/{{arch}}/{{current_version}}";
  // Captured by reference, so the test must wait for the answer before this local goes out of
  // scope.
  std::promise<std::string> done;
  run_update(runtime, u, {false, {}, {}}, [&](UpdateResult r) { done.set_value(r ? r->dump() : r.error()); });
  EXPECT_EQ(done.get_future().get(), "network");
}

TEST_F(UpdateTest, GoodInstallReplacesTheProgramAndRestarts) {
  EXPECT_EQ(update({true, "0.2.0", "en"}), "restart");
  EXPECT_EQ(read(program), release_bytes);
  // The new file must stay executable, or the restarted program could not run.
  EXPECT_EQ(fs::status(program).permissions(), fs::perms(0755));
  EXPECT_EQ(leftovers(), std::vector<std::string>{"quillfen"});
}

TEST_F(UpdateTest, BadReleasesChangeNothing) {
  // Signed with the right key and version below, so the refusal must come from the content not
  // being an ELF program.
  const std::string text = "#!/bin/sh\necho hi\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string signature;
  };
  // A case departs from the good release in one respect, and the same install call is used for
  // all. In the tampered one the signature covers the bytes without the added "x".
  const std::vector<Case> cases = {
      {"another key", release_bytes, sign(release_bytes, "version:0.2.0", "other")},
      {"tampered file", release_bytes + "x", sign(release_bytes, "version:0.2.0")},
      {"another version in the comment", release_bytes, sign(release_bytes, "version:0.1.9")},
      {"no version in the comment", release_bytes, sign(release_bytes, "timestamp:1 file:quillfen")},
      {"legacy Ed", release_bytes, sign(release_bytes, "version:0.2.0", "k", true)},
      {"not an ELF program", text, sign(text, "version:0.2.0")},
      {"garbled signature", release_bytes, "untrusted comment: x\nRUQ\ntrusted comment: version:0.2.0\nAA==\n"},
  };
  for (const auto& c : cases) {
    serve(c.bytes, c.signature);
    EXPECT_EQ(update({true, "0.2.0", {}}), "update_failed") << c.name;
    EXPECT_EQ(read(program), old_bytes) << c.name;
    EXPECT_EQ(leftovers(), std::vector<std::string>{"quillfen"}) << c.name;
  }
  EXPECT_EQ(restarted.load(), 0);
}

TEST_F(UpdateTest, UnwritableFolderFailsBeforeDownloading) {
  // The immutable flag stops even root from creating files in the folder, which plain permission
  // bits would not.
  run("chattr +i " + (dir / "app").string());
  EXPECT_EQ(update({true, "0.2.0", {}}), "update_failed");
  run("chattr -i " + (dir / "app").string());
  EXPECT_EQ(read(program), old_bytes);
  // No request for the file may have been made: the folder is tested before anything is
  // downloaded.
  for (const auto& r : standin.received()) EXPECT_NE(r.target, "/files/quillfen");
}

TEST_F(UpdateTest, OneInstallAtATime) {
  {
    std::lock_guard lock(mutex);
    // Keeps the first install waiting in its download for as long as the test needs.
    file.mode = Reply::Mode::hang;
  }
  auto first = std::make_shared<std::promise<std::string>>();
  run_update(runtime, updater(), {true, "0.2.0", {}}, [first](UpdateResult r) { first->set_value(r ? r->dump() : r.error()); });
  while (standin.hanging() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // This call has its own Updater, so the refusal can't depend on state inside that object. Had it
  // begun a download of its own, it would hang as well and end in "timeout".
  EXPECT_EQ(update({true, "0.2.0", {}}), "update_failed");
  standin.release_hanging();  // the held download answers "{}", which does not verify
  EXPECT_EQ(first->get_future().get(), "update_failed");
  EXPECT_EQ(read(program), old_bytes);
  EXPECT_EQ(leftovers(), std::vector<std::string>{"quillfen"});
  // With both done, a good install goes through.
  {
    std::lock_guard lock(mutex);
    file.mode = Reply::Mode::normal;
  }
  EXPECT_EQ(update({true, "0.2.0", {}}), "restart");
}

}  // namespace
}  // namespace cloud
