#include "native/cloud/relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "folder/fault.h"
#include "native/cloud/session.h"
#include "native/cloud/test_cloud.h"
#include "folder/journal/text.h"

namespace cloud {
namespace {

using nlohmann::json;
using testing::Received;
using testing::Reply;
using testing::StandIn;

const std::string kToken = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_Z";  // 43 characters
// Also 43 characters (26 + 12 + 5) but different from kToken, so a test can tell which of two
// sessions is stored.
const std::string kToken2 = "ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqpo98765";
const std::string kAccount = "0b5c7e7e-4a43-4f6e-9a65-3b0c6a2f1d10";
const std::string kSession = "5a0f9e1c-2b7d-4c1e-8f3a-6d2e9b4c7a11";

Request req(std::string method, std::string path) {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  return r;
}

// Folds success and failure into one text to compare. "<ok>" means only that a reply came back: a
// 401 from the service is "<ok>" too.
std::string code(const ApiResult& result) { return result ? std::string("<ok>") : result.error(); }

// The body of an account check. `expires` is open so that a test can give one that must be
// refused.
std::string profile(const std::string& expires = "2027-01-01T00:00:00Z") {
  return json{{"expires", expires}, {"id", kAccount}, {"name", "Ann"}, {"session", kSession}}.dump();
}

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::start_keyring();
    // Entries written by one test would otherwise be found by the next.
    testing::clear_keyring();
  }
  // Runs even when a failed ASSERT has left the test early, so an armed fault cannot reach the
  // next test.
  void TearDown() override { fault::disarm_all(); }

  // Gives none both for a missing entry and for a failed read, but the second also fails the test.
  // The message is built only on failure, so error() is not read while there is a value.
  std::optional<std::string> stored(const std::string& name) {
    auto value = credential(name, CredentialOp::get);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : std::nullopt;
  }
  // A failed ASSERT returns from this helper only; the test that called it goes on.
  void store(const std::string& name, const std::string& text) {
    ASSERT_TRUE(credential(name, CredentialOp::set, text));
  }
  std::string origin() const { return standin.origin(); }

  // Declared before the rig, which is built on it, and so destroyed after it.
  StandIn standin;
  testing::Rig rig{standin};
};

// Each case must end with its code before a transfer starts. The uploads begin as a valid request
// and are then spoiled, so the code can be traced to the change.
TEST_F(RelayTest, RefusalsSendNothing) {
  // Valid as a PUT to /projects/p/assets/a: the file is "hello" in base64, and both path64 and
  // visibility are set.
  auto upload = [](std::string method, std::string path) {
    Request r = req(std::move(method), std::move(path));
    r.file = "aGVsbG8=";
    r.path64 = "cGFnZXMvYS5wbmc=";
    r.visibility = 3;
    return r;
  };
  // The same upload with its body posted beside the call.
  auto posted = [&](std::string method, std::string path) {
    Request r = upload(std::move(method), std::move(path));
    r.file.reset();
    r.posted = "hello";
    return r;
  };
  // The size cases sit just past their limits. "/projects/" has 10 characters, so 1015 more make
  // 1025 against a limit of 1024. The file of 90,000,004 characters is a multiple of four and
  // valid base64, so only its length can refuse it. The posted body is one byte over 67,500,000.
  struct Case {
    const char* name;
    Request request;
    const char* code;
  };
  // "YR==" is refused because its second character sets bits that the single decoded byte does not
  // use; "YQ==" is the canonical form. "aGVsbG8" lacks its padding. The path64 with CR LF would
  // add a header if it got through.
  std::vector<Case> cases = {
      {"empty path", req("GET", ""), "denied"},
      {"no slash", req("GET", "auth/me"), "denied"},
      {"first segment case", req("GET", "/Auth/me"), "denied"},
      {"unknown segment", req("GET", "/admin"), "denied"},
      {"double slash", req("GET", "/auth/x//y"), "denied"},
      {"dot-dot piece", req("GET", "/plugins/a/../b"), "denied"},
      {"dot piece", req("GET", "/plugins/./a"), "denied"},
      {"dot piece in query", req("GET", "/projects/a?..=1"), "denied"},
      {"dot outside plugins", req("GET", "/projects/a.b"), "denied"},
      {"percent", req("GET", "/projects/a%20b"), "denied"},
      {"1025 bytes", req("GET", "/projects/" + std::string(1015, 'a')), "denied"},
      {"lower-case method", req("get", "/projects"), "denied"},
      {"HEAD", req("HEAD", "/projects"), "denied"},
      {"extension on POST", [&] { auto r = upload("POST", "/projects/p/assets/a"); r.source_extension = "heic"; return r; }(), "invalid_upload"},
      {"extension on four pieces", [&] { auto r = upload("PUT", "/projects/p/assets"); r.source_extension = "heic"; return r; }(), "invalid_upload"},
      {"extension upper case", [&] { auto r = upload("PUT", "/projects/p/assets/a"); r.source_extension = "JPG"; return r; }(), "invalid_upload"},
      {"extension of 17", [&] { auto r = upload("PUT", "/projects/p/assets/a"); r.source_extension = std::string(17, 'a'); return r; }(), "invalid_upload"},
      {"extension without file", [&] { auto r = req("PUT", "/projects/p/assets/a"); r.source_extension = "heic"; return r; }(), "invalid_upload"},
      {"no visibility", [&] { auto r = upload("PUT", "/projects/p/assets/a"); r.visibility.reset(); return r; }(), "invalid_upload"},
      {"no path64", [&] { auto r = upload("PUT", "/projects/p/assets/a"); r.path64.reset(); return r; }(), "invalid_upload"},
      {"CR LF in path64", [&] { auto r = upload("PUT", "/projects/p/assets/a"); r.path64 = "YQ==\r\nx-evil: 1"; return r; }(), "invalid_upload"},
      {"path64 not canonical", [&] { auto r = upload("PUT", "/projects/p/assets/a"); r.path64 = "YR=="; return r; }(), "invalid_upload"},
      {"file not base64", [&] { auto r = upload("PUT", "/projects/p/assets/a"); r.file = "aGVsbG8"; return r; }(), "invalid_upload"},
      {"file over 90,000,000", [&] { auto r = upload("PUT", "/projects/p/assets/a"); r.file = std::string(90'000'004, 'A'); return r; }(), "too_large"},
      {"posted over 67,500,000", [&] { auto r = posted("PUT", "/projects/p/assets/a"); r.posted = std::string(67'500'001, 'A'); return r; }(), "too_large"},
      {"posted and file", [&] { auto r = posted("PUT", "/projects/p/assets/a"); r.file = "aGVsbG8="; return r; }(), "invalid_upload"},
      {"posted without visibility", [&] { auto r = posted("PUT", "/projects/p/assets/a"); r.visibility.reset(); return r; }(), "invalid_upload"},
      {"posted without path64", [&] { auto r = posted("PUT", "/projects/p/assets/a"); r.path64.reset(); return r; }(), "invalid_upload"},
      {"posted, extension on POST", [&] { auto r = posted("POST", "/projects/p/assets/a"); r.source_extension = "heic"; return r; }(), "invalid_upload"},
  };
  for (auto& c : cases) EXPECT_EQ(code(rig.call(std::move(c.request))), c.code) << c.name;
  // One look after the loop covers the cases above, since a single transfer would have left an
  // entry here.
  EXPECT_TRUE(standin.received().empty());

  // The client is there and the path is valid, so the missing origin alone must cause the refusal.
  Remote none;
  none.client = rig.remote.client;
  auto unconfigured = testing::wait_for<ApiResult>(
      [&](auto done) { cloud_request(rig.runtime, none, req("GET", "/projects"), std::move(done)); });
  EXPECT_EQ(code(unconfigured), "cloud_unconfigured");
}

TEST_F(RelayTest, PathsThatPass) {
  // The third path is 10 + 1014 = 1024 bytes long, exactly the limit and one less than the refused
  // case in RefusalsSendNothing.
  for (std::string path : std::vector<std::string>{"/plugins/a.b/versions/1.2.0", "/plugins", "/projects/" + std::string(1014, 'a'),
                           "/auth/me?x=1&y=-_"}) {
    EXPECT_EQ(code(rig.call(req("GET", path))), "<ok>") << path;
  }
  auto got = standin.received();
  ASSERT_EQ(got.size(), 4u);
  // The path arrives as given behind /v1, dots included, and the last one keeps its query.
  EXPECT_EQ(got[0].target, "/v1/plugins/a.b/versions/1.2.0");
  EXPECT_EQ(got[3].target, "/v1/auth/me?x=1&y=-_");
}

TEST_F(RelayTest, HeadersPerRole) {
  // The three calls before the sign-in carry this token; the sign-in comes last because its answer
  // replaces it with kToken2.
  store(origin(), kToken);
  standin.handle([](const Received& r) {
    if (r.target == "/v1/auth/login") return Reply::json(200, json{{"token", kToken2}}.dump());
    return Reply::json(200, "{}");
  });
  Request ordinary = req("PATCH", "/projects/p");
  ordinary.account = kAccount;
  ordinary.body = json{{"name", "x"}};
  ASSERT_EQ(code(rig.call(ordinary)), "<ok>");
  Request upload = req("PUT", "/projects/p/assets/a1");
  // The length is given because the bytes include a NUL, where a string built from the bare
  // literal would end.
  upload.file = journal::encode_base64(std::string("\x89PNG\0\1", 6));
  upload.path64 = "cGFnZXMvYS5wbmc=";
  upload.visibility = 7;
  upload.source_extension = "heic";
  // An upload wins over a JSON body, so neither this text nor its content type may show up in the
  // request.
  upload.body = json{{"ignored", true}};
  ASSERT_EQ(code(rig.call(upload)), "<ok>");
  // The body posted beside the call goes as it is, with the same headers.
  Request posted = upload;
  posted.file.reset();
  posted.posted = std::string("\x89PNG\0\1", 6);
  ASSERT_EQ(code(rig.call(posted)), "<ok>");
  ASSERT_EQ(code(rig.call(req("POST", "/auth/login"))), "<ok>");

  auto got = standin.received();
  ASSERT_EQ(got.size(), 4u);
  // Keeps the order of arrival, so the comparisons below also fix the order of the headers. Names
  // are compared in lower case, which is why "Authorization" from the relay appears as
  // "authorization".
  auto names = [](const Received& r) {
    std::vector<std::string> out;
    for (const auto& [n, v] : r.headers) out.push_back(n + ": " + v);
    return out;
  };
  const std::vector<std::string> patch = {"host: " + origin().substr(8), "user-agent: Quillfen/0.1.3", "accept: */*",
                                          "x-quillfen: 1", "x-quillfen-native: 1", "x-quillfen-account: " + kAccount,
                                          "authorization: Bearer " + kToken, "content-type: application/json",
                                          "content-length: 12"};
  EXPECT_EQ(names(got[0]), patch);
  EXPECT_EQ(got[0].method, "PATCH");
  EXPECT_EQ(got[0].body, R"({"name":"x"})");
  // The length is 6, the decoded bytes, not the 8 characters of their base64 form. The request
  // names no account, so there is no account header.
  const std::vector<std::string> put = {"host: " + origin().substr(8), "user-agent: Quillfen/0.1.3", "accept: */*",
                                        "x-quillfen: 1", "x-quillfen-native: 1", "x-quillfen-source-extension: heic",
                                        "authorization: Bearer " + kToken, "content-type: application/octet-stream",
                                        "x-quillfen-path: cGFnZXMvYS5wbmc=", "x-quillfen-visibility: 7",
                                        "content-length: 6"};
  EXPECT_EQ(names(got[1]), put);
  EXPECT_EQ(got[1].body, std::string("\x89PNG\0\1", 6));
  // The same list as for the base64 upload: the service cannot tell the two forms apart.
  EXPECT_EQ(names(got[2]), put);
  EXPECT_EQ(got[2].body, std::string("\x89PNG\0\1", 6));
  // The sign-in call never carries the stored token.
  EXPECT_FALSE(got[3].header("authorization"));
  EXPECT_EQ(got[3].header("x-quillfen"), "1");
}

TEST_F(RelayTest, StoredTokenSentOnlyWhenWellFormed) {
  // In turn: a wrong character at the right length, 44 characters, a line break as the last
  // character, and base64 padding. The call must still go out, but without the token.
  for (std::string bad : {kToken.substr(0, 42) + "!", kToken + "a", kToken.substr(0, 42) + "\n",
                          kToken.substr(0, 42) + "="}) {
    store(origin(), bad);
    // Forgets the requests of earlier rounds, so the count of one below is this round's.
    standin.clear();
    ASSERT_EQ(code(rig.call(req("GET", "/projects"))), "<ok>");
    ASSERT_EQ(standin.received().size(), 1u);
    EXPECT_FALSE(standin.received()[0].header("authorization")) << bad;
  }
}

TEST_F(RelayTest, Replies) {
  struct Case {
    const char* name;
    Request request;
    Reply reply;
    // Compared as text, which works because nlohmann's default object type sorts its members by
    // name: "data" comes before "status" whatever order they were set in.
    std::string want;  // the reply's JSON text, or the error code
  };
  auto with_type = [](int status, std::string type, std::string body) {
    Reply r;
    r.status = status;
    // An empty type sends no content-type header at all, which is not the same as one with an
    // empty value.
    if (!type.empty()) r.headers = {{"content-type", type}};
    r.body = std::move(body);
    return r;
  };
  // Were the redirect followed, the result would come from the other address and not be this 302.
  Reply redirect;
  redirect.status = 302;
  redirect.headers = {{"location", "https://127.0.0.1:1/elsewhere"}};
  // The nesting cases sit on both sides of kAnswerDepth: 512 levels pass and 513 fail. Two million
  // open brackets must come back as an error and not exhaust the stack. In the first case only the
  // outer token goes; the one inside "a" stays.
  std::vector<Case> cases = {
      {"data, members sorted, token stripped at the top only", req("GET", "/projects"),
       Reply::json(200, R"({"z":1,"token":"t","a":{"token":"deep"}})"),
       R"({"data":{"a":{"token":"deep"},"z":1},"status":200})"},
      {"json with charset", req("GET", "/projects"), with_type(404, "application/json; charset=utf-8", R"({"error":"x"})"),
       R"({"data":{"error":"x"},"status":404})"},
      {"text file", req("GET", "/projects/p/assets/a"), with_type(200, "text/plain", "hi\n"),
       R"({"file":"aGkK","status":200,"type":"text/plain"})"},
      {"204 without a type", req("DELETE", "/projects/p"), with_type(204, "", ""), R"({"file":"","status":204,"type":""})"},
      {"500 html", req("GET", "/projects"), with_type(500, "text/html", "<p>"),
       R"({"data":{"error":"invalid_response"},"status":500})"},
      {"500 html to the account check", req("GET", "/auth/me"), with_type(500, "text/html", "<p>"), "invalid_response"},
      {"html to sign-in", req("POST", "/auth/login"), with_type(200, "text/html", "<p>"), "invalid_response"},
      {"upper-case type is not json", req("GET", "/projects"), with_type(200, "Application/JSON", "{}"),
       R"({"file":"e30=","status":200,"type":"Application/JSON"})"},
      {"type with a control byte reads as empty", req("GET", "/projects"), with_type(200, "text/plain\x01", "x"),
       R"({"file":"eA==","status":200,"type":""})"},
      {"json that does not parse", req("GET", "/projects"), Reply::json(200, "{"), "invalid_response"},
      {"512 levels", req("GET", "/projects"), Reply::json(200, std::string(512, '[') + std::string(512, ']')), "<ok>"},
      {"513 levels", req("GET", "/projects"), Reply::json(200, std::string(513, '[') + std::string(513, ']')),
       "invalid_response"},
      {"2 MB of nesting", req("GET", "/projects"), Reply::json(200, std::string(2'000'000, '[')), "invalid_response"},
      {"302 not followed", req("GET", "/projects"), redirect, R"({"data":{"error":"invalid_response"},"status":302})"},
  };
  for (auto& c : cases) {
    // The reply is copied into the handler, so it does not depend on the loop's variable.
    standin.handle([reply = c.reply](const Received&) { return reply; });
    auto result = rig.call(std::move(c.request));
    std::string got = result ? result->dump() : result.error();
    if (c.want == "<ok>") {
      EXPECT_TRUE(result) << c.name;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
  // One request for each case: a call sent twice would raise the count.
  EXPECT_EQ(standin.received().size(), cases.size());
}

TEST_F(RelayTest, AnswerCaps) {
  Reply over;
  over.headers = {{"content-type", "application/octet-stream"}};
  // One byte over the cap by its declared length, so the transfer can be refused from the headers
  // alone.
  over.declared_length = kAnswerCap + 1;
  standin.handle([&](const Received&) { return over; });
  EXPECT_EQ(code(rig.call(req("GET", "/export"))), "too_large");

  // No length is declared here, so the bytes have to be counted as they come: 128 pieces of 2^20
  // bytes reach the cap exactly and the next one passes it.
  Reply chunked;
  chunked.headers = {{"content-type", "application/octet-stream"}};
  chunked.mode = Reply::Mode::chunked;
  chunked.body = std::string(1 << 20, 'x');  // sent 2^20 times: far past the cap
  standin.handle([&](const Received&) { return chunked; });
  EXPECT_EQ(code(rig.call(req("GET", "/export"))), "too_large");

  // Status and headers arrive, then the body breaks off. The answer must be "network", from the
  // failure test in finish, and not "invalid_response" from parsing half a text.
  Reply dropped = Reply::json(200, std::string(100'000, ' ') + "{}");
  dropped.mode = Reply::Mode::drop_mid_body;
  standin.handle([&](const Received&) { return dropped; });
  EXPECT_EQ(code(rig.call(req("GET", "/export"))), "network");

  Reply whole;
  whole.headers = {{"content-type", "application/zip"}};
  // Exactly the cap must still pass.
  whole.body = std::string(kAnswerCap, 'z');
  standin.handle([&](const Received&) { return whole; });
  auto result = rig.call(req("GET", "/export"));
  ASSERT_TRUE(result) << result.error();
  // 134,217,728 bytes are 44,739,242 groups of three with two bytes left over. Each group takes
  // four characters and the rest one padded group, 178,956,972 in all. get_ref reads the size
  // without copying that text.
  EXPECT_EQ((*result)["file"].get_ref<const std::string&>().size(), kAnswerCap / 3 * 4 + 4);
}

TEST_F(RelayTest, TimeLimit) {
  // A rig of its own with a short limit, so the hung call ends by itself; the fixture's rig keeps
  // its usual one.
  testing::Rig quick(standin, 300);
  Reply hang;
  hang.mode = Reply::Mode::hang;
  standin.handle([&](const Received&) { return hang; });
  EXPECT_EQ(code(quick.call(req("GET", "/projects"))), "network");
  // Comes after the result, so it was the time limit and not this release that ended the call.
  standin.release_hanging();
}

TEST_F(RelayTest, SignInAccountCheckAndSignOut) {
  // Captured by reference, so changing it further down changes what the next sign-in answers.
  std::string token = kToken;
  standin.handle([&](const Received& r) {
    if (r.target == "/v1/auth/login") return Reply::json(200, json{{"token", token}, {"user", 1}}.dump());
    if (r.target == "/v1/auth/me") return Reply::json(200, profile());
    return Reply::json(200, "{}");
  });
  auto signed_in = rig.call(req("POST", "/auth/login"));
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_EQ(signed_in->dump(), R"({"data":{"user":1},"status":200})");
  EXPECT_EQ(stored(origin()), kToken);
  // Sign-in stores the token alone; the profile record is written by the first account check that
  // succeeds.
  EXPECT_EQ(stored(origin() + "#profile"), std::nullopt);

  ASSERT_EQ(code(rig.call(req("GET", "/auth/me"))), "<ok>");
  // Built from the same token and profile the check used, so the stored text must match it
  // exactly.
  auto record = session_record(kToken, json::parse(profile()));
  EXPECT_EQ(stored(origin() + "#profile"), *record);
  // An unchanged record is not written again.
  fault::arm("keyring.set.record", [] { throw std::runtime_error("written"); });
  EXPECT_EQ(code(rig.call(req("GET", "/auth/me"))), "<ok>");
  fault::disarm_all();

  // A malformed sign-in token stores nothing.
  token = kToken2.substr(0, 42);
  EXPECT_EQ(code(rig.call(req("POST", "/auth/login"))), "invalid_response");
  EXPECT_EQ(stored(origin()), kToken);

  ASSERT_EQ(code(rig.call(req("POST", "/auth/logout"))), "<ok>");
  // Signing out removes both entries, the token and the record.
  EXPECT_EQ(stored(origin()), std::nullopt);
  EXPECT_EQ(stored(origin() + "#profile"), std::nullopt);
}

TEST_F(RelayTest, AccountCheckWithBadExpiryFails) {
  store(origin(), kToken);
  // An expiry of 65 characters is refused although the service answered 200, and no record may be
  // left behind.
  standin.handle([](const Received&) { return Reply::json(200, profile(std::string(65, '9'))); });
  EXPECT_EQ(code(rig.call(req("GET", "/auth/me"))), "invalid_response");
  EXPECT_EQ(stored(origin() + "#profile"), std::nullopt);
}

// An account check leaves with kToken and hangs while a sign-in stores kToken2. The 401 then
// arrives for a token that is no longer the stored one, so it must not clear the new session.
TEST_F(RelayTest, LateUnauthorisedLeavesANewerSession) {
  store(origin(), kToken);
  standin.handle([](const Received& r) {
    if (r.target == "/v1/auth/login") return Reply::json(200, json{{"token", kToken2}}.dump());
    Reply hang;
    hang.mode = Reply::Mode::hang;
    return hang;
  });
  // rig.call would wait for the answer, but the sign-in has to happen while this call is still
  // open.
  std::promise<ApiResult> late;
  cloud_request(rig.runtime, rig.remote, req("GET", "/auth/me"), [&](ApiResult r) { late.set_value(std::move(r)); });
  while (standin.hanging() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(code(rig.call(req("POST", "/auth/login"))), "<ok>");
  standin.release_hanging(Reply::json(401, R"({"error":"unauthenticated"})"));
  auto result = late.get_future().get();
  // A 401 is a reply with a status, not an error of the relay.
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["status"], 401);
  EXPECT_EQ(stored(origin()), kToken2);

  // The same 401 with the stored token clears it.
  standin.handle([](const Received&) { return Reply::json(401, "{}"); });
  ASSERT_EQ(code(rig.call(req("GET", "/auth/me"))), "<ok>");
  EXPECT_EQ(stored(origin()), std::nullopt);
}

TEST_F(RelayTest, RoleIgnoresTheQuery) {
  EXPECT_EQ(call_role("GET", "/auth/me?x=1"), Role::account_check);
  EXPECT_EQ(call_role("POST", "/auth/login?next=1"), Role::sign_in);
  EXPECT_EQ(call_role("DELETE", "/auth/me"), Role::session_end);
  // The match is on the whole path, so a longer one under /auth/me does not count as an account
  // check.
  EXPECT_EQ(call_role("GET", "/auth/me/images"), Role::ordinary);
  // The same through a whole call: the 401 clears the token only if the query did not hide the
  // role.
  store(origin(), kToken);
  standin.handle([](const Received&) { return Reply::json(401, "{}"); });
  ASSERT_EQ(code(rig.call(req("GET", "/auth/me?x=1"))), "<ok>");
  EXPECT_EQ(stored(origin()), std::nullopt);
}

// The token goes although deleting the record fails, and the call reports the failure. What stays
// is a record without its token, which does not allow a resume, as CanResume shows.
TEST_F(RelayTest, FailedRecordDeleteIsKeyring) {
  store(origin(), kToken);
  store(origin() + "#profile", "old");
  fault::arm("keyring.remove.record", [] { throw std::runtime_error("armed"); });
  EXPECT_EQ(code(rig.call(req("DELETE", "/auth/me"))), "keyring");
  fault::disarm_all();
  EXPECT_EQ(stored(origin()), std::nullopt);
  EXPECT_EQ(stored(origin() + "#profile"), "old");
}

TEST_F(RelayTest, LockedKeyringIsKeyring) {
  // Stored before the lock, so there is a token to miss. A locked keyring must be told apart from
  // an empty one, or the call would go out as if signed out.
  store(origin(), kToken);
  testing::lock_keyring(true);
  EXPECT_EQ(code(rig.call(req("GET", "/projects"))), "keyring");
  auto resumable = testing::wait_for<std::expected<bool, std::string>>(
      [&](auto done) { can_resume(rig.runtime, rig.remote, json::parse(profile()), std::move(done)); });
  EXPECT_EQ(resumable ? "<ok>" : resumable.error(), "keyring");
  // Neither call may reach the service when the token could not be read.
  EXPECT_TRUE(standin.received().empty());
}

TEST_F(RelayTest, CanResume) {
  // Turns the result into "true", "false" or the error code, so a refusal and a failure stay
  // distinct.
  auto resume = [&](const Remote& remote, json p) {
    auto r = testing::wait_for<std::expected<bool, std::string>>(
        [&](auto done) { can_resume(rig.runtime, remote, std::move(p), std::move(done)); });
    return r ? json(*r).dump() : r.error();
  };
  auto base = json::parse(profile());
  EXPECT_EQ(resume(rig.remote, base), "false");  // nothing stored
  store(origin() + "#profile", *session_record(kToken, base));
  EXPECT_EQ(resume(rig.remote, base), "false");  // a record without its token
  store(origin(), kToken);
  auto upper = base;
  // The account id in upper case, which must still match the record.
  upper["id"] = "0B5C7E7E-4A43-4F6E-9A65-3B0C6A2F1D10";
  auto other = base;
  // A well-formed id, but not the session the record was written for.
  other["session"] = kAccount;
  auto long_expiry = base;
  long_expiry["expires"] = std::string(65, '9');
  // Run with the matching token stored, so each "false" comes from the profile itself: another
  // session, an expiry of 65 characters, and a value that is not an object.
  const std::pair<json, const char*> cases[] = {
      {base, "true"}, {upper, "true"}, {other, "false"}, {long_expiry, "false"}, {json("x"), "false"},
  };
  for (const auto& [p, want] : cases) EXPECT_EQ(resume(rig.remote, p), want) << p.dump();
  store(origin(), kToken2);
  EXPECT_EQ(resume(rig.remote, base), "false");  // the record was written for another token
  // 44 characters, so the stored token is malformed.
  store(origin(), kToken + "x");
  EXPECT_EQ(resume(rig.remote, base), "false");
  // Without an origin there is no entry to look for, and the answer is "false", not an error.
  Remote none;
  EXPECT_EQ(resume(none, base), "false");
}

TEST(RelayNoBus, NoKeyring) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillfen-bus", 1);
  // A plain TEST, because the fixture would start a keyring. The bus address points to a missing
  // socket and is set before the rig exists, so the credential store cannot be reached.
  StandIn standin;
  testing::Rig rig(standin);
  auto resume = [&](const Remote& remote) {
    auto r = testing::wait_for<std::expected<bool, std::string>>(
        [&](auto done) { can_resume(rig.runtime, remote, json::parse(profile()), std::move(done)); });
    return r ? json(*r).dump() : r.error();
  };
  // Answered before the keyring is touched; with an origin, the next line runs into the missing
  // bus.
  EXPECT_EQ(resume(Remote{}), "false");
  EXPECT_EQ(resume(rig.remote), "keyring");
  EXPECT_EQ(code(rig.call(req("GET", "/projects"))), "keyring");
  EXPECT_TRUE(standin.received().empty());
}

// Sixty-four open transfers must leave the runtime's workers free. If each held one, the commands
// started below would get no thread to run on.
TEST_F(RelayTest, HangingCallsHoldNoWorker) {
  Reply hang;
  hang.mode = Reply::Mode::hang;
  standin.handle([&](const Received&) { return hang; });
  // Atomic because the callbacks run on other threads. They refer to this local, so the test waits
  // for all 64 before it ends.
  std::atomic<int> finished{0};
  for (int i = 0; i < 64; ++i) {
    cloud_request(rig.runtime, rig.remote, req("GET", "/projects"), [&](ApiResult) { finished.fetch_add(1); });
  }
  auto start = std::chrono::steady_clock::now();
  // The 20 second limit makes a held worker fail the count below instead of hanging the test.
  while (standin.hanging() < 64 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(standin.hanging(), 64u);
  // A `local` command is a worker task that moves to the blocking pool: both still answer.
  for (int i = 0; i < 32; ++i) {
    auto answered = testing::wait_for<int>([&](std::function<void(int)> done) {
      // `done` is copied into both tasks because they run after this lambda has returned.
      rig.runtime.spawn([&rig = rig, done] { rig.runtime.spawn_blocking([done] { done(1); }); });
    });
    EXPECT_EQ(answered, 1);
  }
  // No call has ended yet, so the 32 commands were answered while all 64 transfers were open.
  EXPECT_EQ(finished.load(), 0);
  standin.release_hanging();
  while (finished.load() < 64) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace
}  // namespace cloud
