/*
 * Carries one cloud call from its checks to its reply. cloud_request validates the request and
 * starts the headers, send adds the body and begins the transfer, and answer and finish turn the
 * response into a status with JSON or base64 data. A shared Call holds the state between these
 * steps, which run on different threads and end in `done` with a reply or a short error code. The
 * role, found from method and path, decides whether the stored token is sent and whether the
 * session is stored or settled before the reply goes out.
 */
#include "native/cloud/relay.h"

#include <memory>

#include "native/cloud/session.h"
#include "desktop/json_text.h"
#include "folder/journal/text.h"
#include "native/lib/url.h"

namespace cloud {

using nlohmann::json;

namespace {

// Compared whole and by case, so /Auth/me and /authors are both refused.
constexpr std::string_view kSegments[] = {"auth",    "guest",    "inbox",       "export",       "summary",
                                          "plugins", "projects", "invitations", "notifications"};

// The path must not be empty, since substr(1) would throw; api_url tests for the leading slash
// first. "/auth/me?x=1" gives "auth".
std::string_view first_segment(std::string_view path) {
  auto rest = path.substr(1);
  return rest.substr(0, rest.find_first_of("/?"));
}

std::string_view without_query(std::string_view path) { return path.substr(0, path.find('?')); }

}  // namespace

std::expected<std::string, std::string> api_url(std::string_view origin, std::string_view path) {
  const std::unexpected<std::string> denied("denied");
  if (path.empty() || path.front() != '/') return denied;
  auto segment = first_segment(path);
  bool known = false;
  for (auto s : kSegments) known = known || s == segment;
  if (!known || path.size() > 1024) return denied;
  bool plugins = segment == "plugins";
  // An allow list: with '%' left out, no escaped dot or slash can get past the piece check below.
  // Dots pass only under /plugins, as in /plugins/a.b/versions/1.2.0.
  for (char c : path) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '&' || c == '-' ||
              c == '/' || c == '=' || c == '?' || c == '_' || (c == '.' && plugins);
    if (!ok) return denied;
  }
  if (path.find("//") != std::string_view::npos) return denied;
  std::string_view rest = path;
  // Pieces end at '/' or '?', so /plugins/a?.. is refused as well. libcurl resolves dot pieces by
  // default, which would let /plugins/../x leave the segment that was checked.
  while (true) {
    auto end = rest.find_first_of("/?");
    auto piece = rest.substr(0, end);
    if (piece == "." || piece == "..") return denied;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::string url = std::string(origin) + "/v1" + std::string(path);
  if (!shell::parse_url(url)) return denied;
  return url;
}

// Compares the exact path without its query. If /auth/login?next=1 counted as ordinary, finish
// would strip the new token from the reply and never store it.
Role call_role(std::string_view method, std::string_view path) {
  auto p = without_query(path);
  if (method == "POST" && p == "/auth/login") return Role::sign_in;
  if ((method == "POST" && p == "/auth/logout") || (method == "DELETE" && p == "/auth/me")) return Role::session_end;
  if (method == "GET" && p == "/auth/me") return Role::account_check;
  return Role::ordinary;
}

std::expected<void, std::string> add_source_extension(const Request& request, HttpRequest& out) {
  if (!request.source_extension) return {};
  const std::unexpected<std::string> invalid("invalid_upload");
  if (request.method != "PUT" || (!request.file && !request.posted)) return invalid;
  std::vector<std::string_view> pieces;
  std::string_view rest = request.path;
  while (true) {
    auto end = rest.find('/');
    pieces.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // The leading slash makes the first piece empty: "/projects/p/assets/a" splits into "",
  // "projects", "p", "assets" and "a".
  if (pieces.size() != 5 || !pieces[0].empty() || pieces[1] != "projects" || pieces[3] != "assets") return invalid;
  const auto& ext = *request.source_extension;
  if (ext.empty() || ext.size() > 16) return invalid;
  for (char c : ext) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return invalid;
  }
  out.headers.push_back("x-quillfen-source-extension: " + ext);
  return {};
}

// Tests form only, not whether the service accepts the token. The alphabet has no space or line
// break, so a token that passes cannot end the Authorization header.
bool check_token_format(std::string_view token) {
  if (token.size() != 43) return false;
  for (char c : token) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) {
      return false;
    }
  }
  return true;
}

namespace {

// One call on its way: what the later steps need of the earlier ones.
struct Call {
  // Held by reference, so the runtime must outlive each call still on its way.
  desktop::Runtime& runtime;
  Remote remote;
  Request request;
  Role role = Role::ordinary;
  HttpRequest http;
  // The token this call really carried, none if it went without. settle_session gets it, so a late
  // answer is weighed against its own request's token and not one stored since.
  std::optional<std::string> sent_token;
  std::function<void(ApiResult)> done;
};
using CallPtr = std::shared_ptr<Call>;

void fail(const CallPtr& call, std::string code) { call->done(std::unexpected(std::move(code))); }

void answer(const CallPtr& call, HttpResponse response);

// Step 9 on: the body, then the transfer.
void send(const CallPtr& call) {
  auto& request = call->request;
  auto& http = call->http;
  if (request.file || request.posted) {
    if (request.file && request.posted) return fail(call, "invalid_upload");
    // `file` is counted in base64 characters and `posted` in bytes: 90,000,000 characters decode
    // to at most 67,500,000 bytes, so both limits admit the same body. Testing first spares the
    // decoding of an oversized text.
    if (request.file ? request.file->size() > kUploadChars : request.posted->size() > kUploadBytes) {
      return fail(call, "too_large");
    }
    http.headers.push_back("content-type: application/octet-stream");
    // The path goes into a header: only canonical base64, so it cannot carry CR or LF.
    if (!request.path64 || !journal::decode_base64(*request.path64)) return fail(call, "invalid_upload");
    http.headers.push_back("x-quillfen-path: " + *request.path64);
    if (!request.visibility) return fail(call, "invalid_upload");
    http.headers.push_back("x-quillfen-visibility: " + std::to_string(*request.visibility));
    if (request.posted) {
      http.body = std::move(*request.posted);
      request.posted.reset();
    } else {
      auto bytes = journal::decode_base64(*request.file);
      if (!bytes) return fail(call, "invalid_upload");
      // Frees the base64 text once its bytes exist; otherwise up to 90 MB would stay in memory
      // through the transfer.
      request.file.reset();
      http.body = std::move(*bytes);
    }
  } else if (request.body) {
    http.headers.push_back("content-type: application/json");
    // Reached only without an upload, which wins over a JSON body. With `replace`, invalid UTF-8
    // becomes U+FFFD where the default handler would throw.
    http.body = request.body->dump(-1, ' ', false, json::error_handler_t::replace);
  }
  // The last test before libcurl takes the lines, and the only one in these steps that covers the
  // account value.
  for (const auto& header : http.headers) {
    if (!header_value_ok(header)) return fail(call, "network");
  }
  http.cap = kAnswerCap;
  // A reference of its own keeps the client alive until its send returns, whatever becomes of the
  // call meanwhile.
  auto client = call->remote.client;
  client->send(std::move(http), [call](HttpResponse response) mutable {
    // The client's thread only moves bytes; the answer is read on a worker. It keeps no hold on
    // the call, which may own the last reference to the client itself.
    call->runtime.spawn(
        [call = std::move(call), response = std::move(response)]() mutable { answer(call, std::move(response)); });
  });
}

// "application/json" has 16 characters, so a charset after it passes. The comparison minds case,
// and a shorter or empty type simply differs.
bool is_json(const std::string& type) { return type.compare(0, 16, "application/json") == 0; }

void finish(const CallPtr& call, HttpResponse response, std::string type);

void answer(const CallPtr& call, HttpResponse response) {
  std::string type = response.content_type && header_value_ok(*response.content_type) ? *response.content_type : "";
  // Comes before the general test, which would report an answer refused for its size as "network".
  if (response.failure == HttpResponse::Failure::too_large && !response.headers_done) return fail(call, "too_large");
  if (!response.headers_done) return fail(call, "network");
  // The session is settled before the body is read, so a 401 counts even if its body is not JSON
  // or broke off. The nullopt stands for no profile.
  if (call->role == Role::account_check && response.status == 401) {
    auto origin = *call->remote.origin;
    return settle_session(call->runtime, call->sent_token, origin, std::nullopt,
                          [call, response = std::move(response), type = std::move(type)](Settled settled) mutable {
                            if (!settled) return fail(call, settled.error());
                            call->runtime.spawn([call, response = std::move(response), type = std::move(type)]() mutable {
                              finish(call, std::move(response), std::move(type));
                            });
                          });
  }
  finish(call, std::move(response), std::move(type));
}

void finish(const CallPtr& call, HttpResponse response, std::string type) {
  // answer lets a response through once its headers are in, so a body that was cut short is caught
  // here.
  if (response.failure == HttpResponse::Failure::too_large) return fail(call, "too_large");
  if (response.failure != HttpResponse::Failure::none) return fail(call, "network");
  long status = response.status;
  bool success = status >= 200 && status <= 299;
  if (!is_json(type)) {
    // The session roles accept only JSON: an HTML page with status 200 must not pass for a
    // sign-in.
    if (call->role != Role::ordinary) return fail(call, "invalid_response");
    // An ordinary call keeps the status of a failure that is not JSON. An unfollowed 302 ends here
    // too.
    if (!success) return call->done(json{{"data", {{"error", "invalid_response"}}}, {"status", status}});
    std::string file = journal::encode_base64(response.body);
    // The answer is held once: the bytes go before the reply's text is written.
    std::string().swap(response.body);
    // Members set one by one: an initializer list would copy the text.
    json reply = json::object();
    reply["file"] = std::move(file);
    reply["status"] = status;
    reply["type"] = std::move(type);
    return call->done(std::move(reply));
  }
  // Deep nesting would overflow the stack of every recursive reader and writer after us.
  auto parsed = desktop::parse_json(response.body, kAnswerDepth);
  if (parsed.value.is_discarded() || parsed.too_deep) return fail(call, "invalid_response");
  json data = std::move(parsed.value);
  std::string().swap(response.body);
  json token;
  // Taken out for each role, so a top-level token does not reach the caller; one nested deeper
  // stays in the data.
  if (data.is_object()) {
    if (auto it = data.find("token"); it != data.end()) {
      token = std::move(*it);
      data.erase(it);
    }
  }
  json reply{{"data", std::move(data)}, {"status", status}};
  auto origin = *call->remote.origin;
  if (call->role == Role::sign_in && success) {
    // The type is tested first because get_ref throws on anything but a string. Nothing is stored
    // yet, so a malformed token leaves the old session in place.
    if (!token.is_string() || !check_token_format(token.get_ref<const std::string&>())) {
      return fail(call, "invalid_response");
    }
    return store_token(call->runtime, origin, token.get<std::string>(),
                       [call, reply = std::move(reply)](Settled stored) mutable {
                         if (!stored) return fail(call, stored.error());
                         call->done(std::move(reply));
                       });
  }
  if ((call->role == Role::account_check || call->role == Role::session_end) && success) {
    std::optional<json> profile;
    // Copied, not moved, because the reply still needs its data. A session end leaves the profile
    // empty, as a 401 does.
    if (call->role == Role::account_check) profile = reply["data"];
    return settle_session(call->runtime, call->sent_token, origin, std::move(profile),
                          [call, reply = std::move(reply)](Settled settled) mutable {
                            if (!settled) return fail(call, settled.error());
                            call->done(std::move(reply));
                          });
  }
  // Ordinary calls arrive here, as do session calls the service refused, with their status as it
  // came.
  call->done(std::move(reply));
}

}  // namespace

void cloud_request(desktop::Runtime& runtime, const Remote& remote, Request request, std::function<void(ApiResult)> done) {
  if (!remote.origin || !remote.client) return done(std::unexpected("cloud_unconfigured"));
  auto url = api_url(*remote.origin, request.path);
  if (!url) return done(std::unexpected(url.error()));
  const auto& m = request.method;
  if (m != "GET" && m != "PUT" && m != "POST" && m != "PATCH" && m != "DELETE") return done(std::unexpected("denied"));
  // `m` refers into the request moved here, so the steps below read call->request instead.
  auto call = std::make_shared<Call>(Call{runtime, remote, std::move(request), Role::ordinary, {}, {}, std::move(done)});
  call->role = call_role(call->request.method, call->request.path);
  call->http.method = call->request.method;
  call->http.url = std::move(*url);
  call->http.headers = {"x-quillfen: 1", "x-quillfen-native: 1"};
  if (auto added = add_source_extension(call->request, call->http); !added) return fail(call, added.error());
  if (call->request.account) call->http.headers.push_back("x-quillfen-account: " + *call->request.account);
  // Sign-in skips the token read: an old token does not go along, and a keyring failure shows only
  // when the new token is stored.
  if (call->role == Role::sign_in) return send(call);
  // The token read takes no lock: it may see the token before or after a concurrent change.
  run_credential_op(runtime, token_entry(*call->remote.origin), CredentialOp::get, {}, [call](Stored stored) {
    // A keyring that fails ends the call; a keyring with no token lets it go out without one.
    if (!stored) return fail(call, stored.error());
    // Any program of the session can write the entry: only a well-formed token is sent.
    if (*stored && check_token_format(**stored)) {
      call->sent_token = **stored;
      call->http.headers.push_back("Authorization: Bearer " + **stored);
    }
    // The body is made here, on the pool, rather than after one more hop to a worker.
    send(call);
  });
}

}  // namespace cloud
