/*
 * Drives a Host from both ends over real loopback TLS connections. A test opens a link, a FakePage
 * receives the link events and may answer them from a script, and call or a RawClient plays the
 * caller with the port, key and certificate from the launch description. The fixture's host reads
 * its time through a clock the test can move, so a deadline passes without waiting for it. Tests
 * that need other time limits build their own Host from the same short limits. Events arrive from
 * the host's thread, so a test waits for the one it needs before acting on it.
 */
#include "native/mcp/host.h"

#include <gtest/gtest.h>

#include "folder/storage/uuid.h"
#include "native/mcp/test_support.h"

namespace mcp {
namespace {

using namespace mcp::testing;

const std::string kLink = "5f0c2a4e-1b2d-4c3e-8f4a-5b6c7d8e9f01";
// Replaces the last of the 36 characters, so n must stay within 0 to 9 to give a valid id.
// link_id(1) equals kLink, which already ends in 1.
std::string link_id(int n) {
  std::string id = kLink;
  id[35] = static_cast<char>('0' + n);
  return id;
}

// The clock is declared ahead of the host because short_limits takes it while the host is being
// built. Members are destroyed in reverse order, so the clock also outlives the host.
struct HostTest : ::testing::Test {
  TestClock clock;
  Host host{short_limits(clock)};

  // Opens a link whose page answers from `script`.
  std::pair<Endpoint, std::unique_ptr<FakePage>> open(const std::string& id, FakePage::Script script = {},
                                                      std::uint16_t minutes = 15) {
    auto page = std::make_unique<FakePage>(host, std::move(script));
    // The page gets its id before the link exists, so no event can arrive ahead of it.
    page->bind(id);
    auto config = host.open(id, minutes, page->events());
    // EXPECT rather than ASSERT: a fatal assertion returns void, which a helper with a return
    // value cannot do. A failed open therefore goes on with an empty endpoint.
    EXPECT_TRUE(config) << id;
    if (!config) return {Endpoint{}, std::move(page)};
    return {endpoint_of(*config), std::move(page)};
  }
};

// Gives the same answer to every call, whatever its method or params. The value is captured by
// copy, so the script may outlive the argument.
FakePage::Script answer_with(json value) {
  return [value](const std::string&, const json&) { return FakePage::Answer{value}; };
}

// The accepted lengths are a fixed set, not a range: 30 lies between 15 and 60 and is still
// refused. 14 and 481 sit just outside the two ends.
TEST_F(HostTest, MinutesTable) {
  struct Case {
    int minutes;
    bool ok;
  } cases[] = {{0, false}, {14, false}, {15, true}, {30, false}, {60, true}, {240, true}, {480, true}, {481, false}};
  int n = 0;
  for (const auto& c : cases) {
    FakePage page(host);
    auto config = host.open(link_id(n++), static_cast<std::uint16_t>(c.minutes), page.events());
    EXPECT_EQ(config.has_value(), c.ok) << c.minutes;
    if (!config) {
      EXPECT_EQ(config.error(), "mcp_unavailable");
    }
    // Each case starts with no link open, so a refusal can come only from the minutes and not from
    // the number of links. It also stops the link while its page is still in scope.
    host.close_all();
  }
}

TEST_F(HostTest, LaunchDescriptionNamesTheProgramAndTheEndpoint) {
  FakePage page(host);
  auto config = host.open(kLink, 15, page.events());
  ASSERT_TRUE(config);
  EXPECT_EQ((*config)["args"], json::array({"--mcp"}));
  EXPECT_EQ((*config)["command"], *program_path());
  // The endpoint travels in a single environment variable, and the arguments hold nothing but the
  // mode switch.
  EXPECT_EQ((*config)["env"].size(), 1u);
  auto endpoint = read_endpoint((*config)["env"]["QUILLFEN_MCP"].get<std::string>());
  ASSERT_TRUE(endpoint) << endpoint.error();
  EXPECT_GE(endpoint->port, 1024);
  EXPECT_EQ(endpoint->key.size(), 43u);
  // Comparing the whole list of names makes an extra member fail the test as well as a missing
  // one.
  auto keys = json::array();
  for (const auto& [k, v] : config->items()) keys.push_back(k);
  EXPECT_EQ(keys, json::array({"args", "command", "env"}));
}

TEST_F(HostTest, ProgramReplacedWhileRunningIsUnavailable) {
  HostOptions options = short_limits(clock);
  // Stands in for program_path, so the failure needs no real change to the running file.
  options.program = [] { return std::expected<std::string, std::string>(std::unexpected("mcp_unavailable")); };
  Host replaced(options);
  FakePage page(replaced);
  EXPECT_EQ(replaced.open(kLink, 15, page.events()).error(), "mcp_unavailable");
  // A failed open must leave no entry behind, or it would use up one of the places for links.
  EXPECT_EQ(replaced.link_count(), 0u);
}

TEST_F(HostTest, CallRoundTripWithSortedAnswer) {
  json answer = json::parse(R"({"text":"b","path":"a"})");
  auto [endpoint, page] = open(kLink, answer_with(answer));
  auto got = call(endpoint, "quillfen_read", {{"path", "a.md"}});
  ASSERT_TRUE(got) << got.error();
  // The page answered with text before path; the caller gets the members in name order and without
  // spaces.
  EXPECT_EQ(got->dump(), R"({"path":"a","text":"b"})");
  auto events = page->events_seen();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["method"], "quillfen_read");
  EXPECT_EQ(events[0]["params"], json({{"path", "a.md"}}));
  EXPECT_TRUE(storage::is_uuid(events[0]["id"].get<std::string>()));
  // An id with an upper-case hex digit would differ from its lower-case form and fail here.
  EXPECT_EQ(events[0]["id"], lower(events[0]["id"].get<std::string>()));
}

TEST_F(HostTest, AnswerNestedPastTheCallBoundIsRefused) {
  // Arrays `depth` levels deep; the host writes them, the caller reads them.
  auto script = [](const std::string&, const json& params) {
    json value = json::array();
    // The innermost empty array already counts as one level, so the loop starts at 1: a depth of 3
    // wraps twice and gives [[[]]].
    for (std::size_t i = 1; i < params["depth"].get<std::size_t>(); ++i) value = json::array({std::move(value)});
    return FakePage::Answer{std::move(value)};
  };
  auto [endpoint, page] = open(kLink, script);
  auto at_bound = call(endpoint, "quillfen_read", {{"depth", kMaxDepth}});
  ASSERT_TRUE(at_bound) << at_bound.error();
  EXPECT_EQ(at_bound->dump(), std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']'));
  // One level more, 129, must come back as an error and not as a shortened value.
  auto past = call(endpoint, "quillfen_read", {{"depth", kMaxDepth + 1}});
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), "call: the answer is nested deeper than 128 levels");
}

// Ids 0 to 7 fill the eight places. The ninth id is refused, then accepted once link 3 has been
// stopped.
TEST_F(HostTest, NinthLinkRefusedUntilOneStops) {
  std::vector<std::unique_ptr<FakePage>> pages;
  for (int i = 0; i < 8; ++i) pages.push_back(open(link_id(i)).second);
  FakePage ninth(host);
  EXPECT_EQ(host.open(link_id(8), 15, ninth.events()).error(), "mcp_unavailable");
  // The open below follows without a wait, so the place must be free by the time the stop is
  // answered.
  EXPECT_TRUE(control(host, link_id(3), kind(Control::Kind::Stop)));
  EXPECT_TRUE(host.open(link_id(8), 15, ninth.events()));
}

TEST_F(HostTest, LiveIdReusedKeepsTheOldLink) {
  auto [endpoint, page] = open(kLink, answer_with({{"ready", true}}));
  FakePage other(host);
  EXPECT_EQ(host.open(kLink, 15, other.events()).error(), "mcp_unavailable");
  // Ids are compared by value: an upper-case spelling is the same link.
  std::string upper = kLink;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(host.open(upper, 15, other.events()).error(), "mcp_unavailable");
  // The first endpoint still works after both refused opens: its port, key and page were left as
  // they were.
  auto got = call(endpoint, "_probe");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, json({{"ready", true}}));
  // The page of a refused open hears nothing, not even a closed event.
  EXPECT_TRUE(other.events_seen().empty());
}

TEST_F(HostTest, RefusedRequestsCloseUnansweredWithoutEvents) {
  auto [endpoint, page] = open(kLink, answer_with({{"ok", true}}));
  std::string key = endpoint.key;
  std::string off_by_one = key;
  // Picks a character that is sure to differ: A becomes B, anything else becomes A. The length
  // stays the same, so only comparing the content can reject this key.
  off_by_one[10] = off_by_one[10] == 'A' ? 'B' : 'A';
  auto call_body = [](const std::string& k, const std::string& method, const std::string& params) {
    // The params text is pasted in as it is, so a case can pass something other than an object.
    return R"({"key":")" + k + R"(","method":")" + method + R"(","params":)" + params + "}";
  };
  // Each case breaks one rule of the request. Length 0 is four zero bytes, a bare length field
  // with no body after it.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"key one character off", framed(call_body(off_by_one, "quillfen_list", "{}"))},
      {"key cut short", framed(call_body(key.substr(0, 42), "quillfen_list", "{}"))},
      {"length 0", std::string(4, '\0')},
      {"length 1 MiB + 1", framed(std::string(kMaxFrame + 1, ' '))},
      {"fourth member", framed(R"({"key":")" + key + R"(","method":"m","params":{},"x":1})")},
      {"no params", framed(R"({"key":")" + key + R"(","method":"m"})")},
      {"params an array", framed(call_body(key, "quillfen_list", "[]"))},
      {"duplicate member", framed(R"({"key":")" + key + R"(","key":")" + key + R"(","method":"m","params":{}})")},
      {"33-byte method", framed(call_body(key, std::string(33, 'm'), "{}"))},
      {"not JSON", framed("{")},
  };
  // Every case needs a connection of its own, since a refused one is closed. The handshake must
  // succeed first, so that the bytes sent are the cause of the closing.
  for (const auto& c : cases) {
    RawClient client(endpoint);
    ASSERT_TRUE(client.handshake_ok) << c.name;
    client.send(c.bytes);
    // An empty result means the caller is not told which rule it broke.
    EXPECT_EQ(client.receive_all(), "") << c.name;
  }
  // Checked after all ten cases: a single event from any of them would fail it.
  EXPECT_TRUE(page->events_seen().empty());
}

TEST_F(HostTest, FrameOfExactlyOneMebibyteIsRead) {
  auto [endpoint, page] = open(kLink, answer_with({{"ok", true}}));
  std::string head = R"({"key":")" + endpoint.key + R"(","method":"quillfen_list","params":{"pad":")";
  std::string tail = R"("}})";
  // The padding fills what head and tail leave over, so the body has exactly kMaxFrame bytes. The
  // tail closes the string, the params and the request.
  std::string body = head + std::string(kMaxFrame - head.size() - tail.size(), 'p') + tail;
  ASSERT_EQ(body.size(), kMaxFrame);
  RawClient client(endpoint);
  client.send(framed(body));
  EXPECT_EQ(body_of(client.receive_all()), R"({"ok":true})");
  EXPECT_EQ(page->events_seen().size(), 1u);
}

TEST_F(HostTest, AnswerOfOneMebibyteIsSentAndOneByteMoreIsNot) {
  // A JSON text of n bytes: a string of n - 2 characters.
  auto script = [](const std::string&, const json& params) {
    // The two quotes take the remaining bytes, and the letter a needs no escape: a size of 10
    // gives 8 letters and 10 bytes of JSON.
    return FakePage::Answer{std::string(params["size"].get<std::size_t>() - 2, 'a')};
  };
  auto [endpoint, page] = open(kLink, script);
  auto at_limit = call(endpoint, "quillfen_read", {{"size", kMaxFrame}});
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(at_limit->get<std::string>().size(), kMaxFrame - 2);
  // The page's answer is one byte over the limit, so the call fails although the page did reply.
  EXPECT_FALSE(call(endpoint, "quillfen_read", {{"size", kMaxFrame + 1}}));
  // The reply was taken, so no cancel follows.
  EXPECT_EQ(count(page->events_seen(), "cancel"), 0u);
}

TEST_F(HostTest, NinthConnectionClosedUnreadWhileEightWait) {
  // A reply time far longer than the test: no waiting call may time out and free its permit
  // before the ninth connection comes, however slowly the eight connect.
  HostOptions patient = short_limits(clock);
  patient.limits.reply = 60s;
  Host patient_host(patient);
  auto page = std::make_unique<FakePage>(patient_host);  // a silent page
  page->bind(kLink);
  auto config = patient_host.open(kLink, 15, page->events());
  ASSERT_TRUE(config);
  auto endpoint = endpoint_of(*config);
  std::vector<std::unique_ptr<RawClient>> clients;
  std::string body = R"({"key":")" + endpoint.key + R"(","method":"quillfen_list","params":{}})";
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<RawClient>(endpoint));
    clients.back()->send(framed(body));
  }
  // Only when all eight calls have reached the page are all the permits taken. A ninth connection
  // made sooner could get one of them.
  ASSERT_TRUE(page->wait([](const auto& events) { return count(events, "method") == 8; }));
  RawClient ninth(endpoint);
  // The host may drop the ninth at any stage, so a failed handshake, a failed send and an empty
  // answer all pass. Only answer bytes would fail.
  EXPECT_FALSE(ninth.handshake_ok && ninth.send(framed(body)) && !ninth.receive_all().empty());
  EXPECT_EQ(count(page->events_seen(), "method"), 8u);
  // Takes the link down while the page and the eight waiting clients still exist.
  patient_host.close_all();
}

TEST_F(HostTest, IdleStrangersTakeNoPermit) {
  auto [endpoint, page] = open(kLink, answer_with({{"ok", 1}}));
  // Eight that finished the TLS handshake and eight that never began it, all silent.
  std::vector<std::unique_ptr<RawClient>> tls_strangers;
  for (int i = 0; i < 8; ++i) {
    tls_strangers.push_back(std::make_unique<RawClient>(endpoint));
    ASSERT_TRUE(tls_strangers.back()->handshake_ok);
  }
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> tcp_strangers;
  for (int i = 0; i < 8; ++i) {
    // Only the TCP connection is made; no TLS byte follows.
    tcp_strangers.emplace_back(io).connect({asio::ip::address_v4::loopback(), endpoint.port});
  }
  auto got = call(endpoint, "quillfen_list");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, json({{"ok", 1}}));
  // A stranger is closed unanswered once its handshake time is up.
  EXPECT_EQ(tls_strangers[0]->receive_all(), "");
}

TEST_F(HostTest, ManyIdleStrangersPushOutTheOldestAndTheCallGoesThrough) {
  // A handshake time far longer than the test: only being pushed out can close a stranger.
  HostOptions patient = short_limits(clock);
  patient.limits.handshake = 20s;
  Host patient_host(patient);
  FakePage page(patient_host, answer_with({{"ok", 1}}));
  page.bind(kLink);
  auto config = patient_host.open(kLink, 15, page.events());
  ASSERT_TRUE(config);
  auto endpoint = endpoint_of(*config);
  std::vector<std::unique_ptr<RawClient>> strangers;
  for (int i = 0; i < 40; ++i) strangers.push_back(std::make_unique<RawClient>(endpoint));
  auto got = call(endpoint, "quillfen_list");
  ASSERT_TRUE(got) << got.error();
  auto start = std::chrono::steady_clock::now();
  // Forty strangers and the call make 41 connections; closing the nine oldest leaves 32.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(strangers[i]->receive_all(), "") << i;
  // Half of the 20 s handshake time, so strangers closed by that limit instead of being pushed out
  // would show up as a delay.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(count(page.events_seen(), "method"), 1u);
  patient_host.close_all();
}

TEST_F(HostTest, TimeoutSendsCancelAndALaterReplyIsRefused) {
  auto [endpoint, page] = open(kLink);
  EXPECT_FALSE(call(endpoint, "quillfen_list"));
  ASSERT_TRUE(page->wait([](const auto& events) { return count(events, "cancel") == 1; }));
  auto events = page->events_seen();
  ASSERT_EQ(events.size(), 2u);
  // The cancel carries the id of the call it ends, which is how the page matches the two.
  EXPECT_EQ(events[1]["cancel"], events[0]["id"]);
  // Once cancelled, the id is no longer a waiting call, so a reply and a pending message are both
  // turned down.
  EXPECT_FALSE(control(host, kLink, reply(events[0]["id"], {{"late", true}})));
  EXPECT_FALSE(control(host, kLink, pending(events[0]["id"])));
}

TEST_F(HostTest, PendingWhileWaitingAndAfterTheConnectionClosed) {
  HostOptions patient = short_limits(clock);
  patient.limits.reply = 5000ms;
  Host waiting_host(patient);
  FakePage page(waiting_host);
  auto config = waiting_host.open(kLink, 15, page.events());
  ASSERT_TRUE(config);
  auto endpoint = endpoint_of(*config);
  RawClient client(endpoint);
  client.send(framed(R"({"key":")" + endpoint.key + R"(","method":"quillfen_list","params":{}})"));
  ASSERT_TRUE(page.wait([](const auto& events) { return count(events, "method") == 1; }));
  std::string id = page.events_seen()[0]["id"];
  EXPECT_TRUE(control(waiting_host, kLink, pending(id)));
  // The caller leaving ends the wait as a timeout would: the page gets a cancel and the id stops
  // being valid.
  client.close();
  ASSERT_TRUE(page.wait([](const auto& events) { return count(events, "cancel") == 1; }));
  EXPECT_FALSE(control(waiting_host, kLink, pending(id)));
  EXPECT_FALSE(control(waiting_host, kLink, reply(id, 1)));
}

TEST_F(HostTest, UnknownIds) {
  // Stopping a link that does not exist succeeds, since the wanted state already holds. A probe or
  // a pending message needs a live link and fails.
  EXPECT_TRUE(control(host, kLink, kind(Control::Kind::Stop)));
  EXPECT_FALSE(control(host, kLink, kind(Control::Kind::Probe)));
  EXPECT_FALSE(control(host, kLink, pending(kLink)));
  auto [endpoint, page] = open(kLink);
  // The link is now live but the call id matches no waiting call, which must fail just as an
  // unknown link does.
  EXPECT_FALSE(control(host, kLink, pending(link_id(2))));
  EXPECT_FALSE(control(host, kLink, reply(link_id(2), 1)));
}

TEST_F(HostTest, ProbeTravelsThroughThePage) {
  struct Case {
    json answer;
    bool want;
  } cases[] = {{{{"ready", true}}, true}, {{{"ready", 1}}, false}, {{{"ready", "true"}}, false}, {json::array(), false}};
  int n = 0;
  for (const auto& c : cases) {
    auto id = link_id(n++);
    auto [endpoint, page] = open(id, answer_with(c.answer));
    EXPECT_EQ(control(host, id, kind(Control::Kind::Probe)), c.want) << c.answer.dump();
    auto events = page->events_seen();
    ASSERT_GE(events.size(), 1u);
    // The probe reaches the page as an ordinary call event with empty params, so it tests the same
    // path a real call takes.
    EXPECT_EQ(events[0]["method"], "_probe");
    EXPECT_EQ(events[0]["params"], json::object());
  }
  // A silent page: the probe gives up.
  auto [endpoint, page] = open(link_id(9));
  EXPECT_FALSE(control(host, link_id(9), kind(Control::Kind::Probe)));
}

TEST_F(HostTest, StopEndsTheLink) {
  auto [endpoint, page] = open(kLink);
  RawClient client(endpoint);
  client.send(framed(R"({"key":")" + endpoint.key + R"(","method":"quillfen_list","params":{}})"));
  // Makes sure a call is waiting when the stop arrives, so the test covers ending a call as well
  // as the link.
  ASSERT_TRUE(page->wait([](const auto& events) { return count(events, "method") == 1; }));
  EXPECT_TRUE(control(host, kLink, kind(Control::Kind::Stop)));
  EXPECT_EQ(client.receive_all(), "");
  // Both events must come, but their order is left open.
  ASSERT_TRUE(page->wait([](const auto& events) { return count(events, "closed") == 1 && count(events, "cancel") == 1; }));
  EXPECT_FALSE(call(endpoint, "quillfen_list"));
  EXPECT_EQ(host.link_count(), 0u);
}

TEST_F(HostTest, CloseAllEndsEveryLinkAndItsWaitingCalls) {
  auto [first, first_page] = open(link_id(1));
  auto [second, second_page] = open(link_id(2));
  RawClient client(first);
  client.send(framed(R"({"key":")" + first.key + R"(","method":"quillfen_list","params":{}})"));
  ASSERT_TRUE(first_page->wait([](const auto& events) { return count(events, "method") == 1; }));
  close_all(host);
  // The map is empty as soon as close_all returns. The closed and cancel events may come later, so
  // those are waited for.
  EXPECT_EQ(host.link_count(), 0u);
  EXPECT_EQ(client.receive_all(), "");
  for (auto* page : {first_page.get(), second_page.get()}) {
    EXPECT_TRUE(page->wait([](const auto& events) { return count(events, "closed") == 1; }));
  }
  EXPECT_TRUE(first_page->wait([](const auto& events) { return count(events, "cancel") == 1; }));
  // The same id opens again as a new link.
  EXPECT_TRUE(open(link_id(1)).second);
}

TEST_F(HostTest, AnEndingLinkLeavesItsSuccessorInTheMap) {
  auto [old_endpoint, old_page] = open(kLink);
  close_all(host);
  // Opened again before the old link's task has ended; its end must not take the new entry.
  auto [endpoint, page] = open(kLink, answer_with({{"ok", 1}}));
  ASSERT_TRUE(old_page->wait([](const auto& events) { return count(events, "closed") == 1; }));
  // Gives the old link time to finish whatever follows its closed event, so that a wrong removal
  // would show in the count.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(host.link_count(), 1u);
  EXPECT_TRUE(call(endpoint, "quillfen_list"));
  // The endpoint of the old link must not lead to the new one, although both have the same id.
  EXPECT_FALSE(call(old_endpoint, "quillfen_list"));
}

TEST_F(HostTest, BridgeLeavingMidAnswerLeavesTheHostRunning) {
  // No socket write may raise SIGPIPE: this process would die of it.
  auto [endpoint, page] = open(kLink, answer_with(std::string(kMaxFrame - 2, 'a')));
  for (int i = 0; i < 3; ++i) {
    RawClient client(endpoint);
    client.send(framed(R"({"key":")" + endpoint.key + R"(","method":"quillfen_read","params":{}})"));
    EXPECT_FALSE(client.receive_some().empty());
    client.close();
  }
  // Needs both the process and the link to have survived the three broken connections.
  EXPECT_TRUE(call(endpoint, "quillfen_read"));
}

TEST_F(HostTest, DeadlineDuringAWait) {
  auto [endpoint, page] = open(kLink);
  RawClient client(endpoint);
  client.send(framed(R"({"key":")" + endpoint.key + R"(","method":"quillfen_list","params":{}})"));
  ASSERT_TRUE(page->wait([](const auto& events) { return count(events, "method") == 1; }));
  std::string id = page->events_seen()[0]["id"];
  // The boot clock moves on past the deadline, as after a night's sleep.
  clock.offset += 15 * 60 * 1000;
  // Asked right after the jump: the refusal must not depend on the link's periodic look at the
  // clock having come round.
  EXPECT_FALSE(control(host, kLink, pending(id)));
  EXPECT_FALSE(control(host, kLink, reply(id, 1)));
  EXPECT_EQ(client.receive_all(), "");
  EXPECT_TRUE(page->wait([](const auto& events) { return count(events, "closed") == 1 && count(events, "cancel") == 1; }));
  // The condition ignores the events and only polls the count, because the entry may leave the map
  // after the closed event.
  EXPECT_TRUE(page->wait([&](const auto&) { return host.link_count() == 0; }, 2s));
}

TEST_F(HostTest, BeforeTheDeadlineTheLinkLives) {
  auto [endpoint, page] = open(kLink, answer_with({{"ok", 1}}));
  // Moves on 840000 ms, or 14 minutes, which leaves about one minute of the link's time.
  clock.offset += 15 * 60 * 1000 - 60 * 1000;
  EXPECT_TRUE(call(endpoint, "quillfen_list"));
}

TEST_F(HostTest, Tls12IsRefused) {
  auto [endpoint, page] = open(kLink, answer_with({{"ok", 1}}));
  RawClient client(endpoint, /*tls12=*/true);
  // The refusal comes during the handshake, before a key or a call could be sent.
  EXPECT_FALSE(client.handshake_ok);
  EXPECT_TRUE(page->events_seen().empty());
}

TEST_F(HostTest, CallEndpointRefusesAnotherCertificate) {
  auto [endpoint, page] = open(link_id(1), answer_with({{"ok", 1}}));
  auto [other, other_page] = open(link_id(2), answer_with({{"ok", 1}}));
  Endpoint stranger = endpoint;
  // Port and key are right and only the certificate belongs to another link. The call must stop
  // before its request reaches the page.
  stranger.cert = other.cert;
  auto got = call(stranger, "quillfen_list");
  EXPECT_FALSE(got);
  EXPECT_TRUE(page->events_seen().empty());
  Endpoint garbage = endpoint;
  garbage.cert = "AAAA";
  EXPECT_FALSE(call(garbage, "quillfen_list"));
}

TEST_F(HostTest, PageGoneEndsTheCall) {
  auto [endpoint, page] = open(kLink, answer_with({{"ok", 1}}));
  // The script would have answered, so the failure below comes from the page being gone.
  page->set_alive(false);
  EXPECT_FALSE(call(endpoint, "quillfen_list"));
}

}  // namespace
}  // namespace mcp
