/*
 * Supplies a loopback HTTPS server with scriptable answers, and a private D-Bus session with an
 * unlocked keyring. The server's coroutines run on one thread started by the constructor: each
 * parsed request is recorded and passed to the current handler, and the mode of the returned Reply
 * decides how the answer is framed, cut short or held back. That thread and the test's own threads
 * share the handler, the records, the held timers and the release answer under one mutex. The
 * keyring part forks the bus first, since the second daemon finds it through an environment
 * variable set from the address the bus prints. So start_keyring has to run before the functions
 * that lock or clear the keyring.
 */
#include "native/cloud/test_cloud.h"

#include <libsecret/secret.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ssl.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <stdexcept>
#include <thread>

#include "native/cloud/keyring.h"

namespace cloud::testing {

namespace fs = std::filesystem;

// The comparison is exact and serve() stores names in lower case, so ask for "content-type", not
// "Content-Type". The first of several equal names wins, and a header with an empty value gives an
// empty string, not nullopt.
std::optional<std::string> Received::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

Reply Reply::json(int status, std::string body) {
  Reply r;
  r.status = status;
  r.headers = {{"content-type", "application/json"}};
  r.body = std::move(body);
  return r;
}

namespace {

// Changes ASCII letters only, so the result does not depend on the process locale.
std::string lower(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// OpenSSL builds the extension from its text form, and some values are computed from the two
// certificates in the context, so their keys must be set before this is called.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("extension");
  // The certificate takes a copy, appended at the end (-1), so our own extension still has to be
  // freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed root: the certificate then names itself as issuer. The caller
// owns the result.
X509* make_cert(EVP_PKEY* key, EVP_PKEY* signer, X509* issuer, const char* cn, bool ca, long serial) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* by = issuer ? issuer : cert;
  // "hash" digests the certificate's own public key, so it must come after X509_set_pubkey.
  add_ext(cert, by, NID_subject_key_identifier, "hash");
  if (ca) {
    add_ext(cert, by, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, by, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // "keyid" copies the issuer's subject key identifier, so the CA certificate must be complete
    // before a leaf is made from it.
    add_ext(cert, by, NID_authority_key_identifier, "keyid");
    add_ext(cert, by, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert, by, NID_ext_key_usage, "serverAuth");
    // A client that connects by IP address matches it against this entry, so the CN alone would
    // not do.
    add_ext(cert, by, NID_subject_alt_name, "IP:127.0.0.1");
  }
  // Signing comes last because the signature covers every field and extension set above.
  X509_sign(cert, signer, EVP_sha256());
  return cert;
}

}  // namespace

// Members are destroyed in reverse order, so io, declared first, outlives the acceptor and the
// timers that refer to it.
struct StandIn::Impl {
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  asio::ip::tcp::acceptor acceptor{io};
  std::thread thread;
  std::string dir, ca_path;
  mutable std::mutex mutex;
  Handler handler;
  std::vector<Received> received;
  // Each timer is held both here and by the coroutine waiting on it, so clearing the list does not
  // destroy a timer in mid-wait.
  std::list<std::shared_ptr<asio::steady_timer>> hanging;
  // What a held request is answered with if its timer runs out before any release.
  Reply released = Reply::json(200, "{}");

  // One coroutine serves one connection and loops over its requests. The buffer lives outside the
  // loop because a read may bring in bytes of the body or of the next request. An exception, such
  // as a read on a closed connection, ends it.
  asio::awaitable<void> serve(asio::ip::tcp::socket socket) {
    // As real servers do: an answer's last small record must not wait for the peer's ACK.
    socket.set_option(asio::ip::tcp::no_delay(true));
    asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), tls);
    try {
      co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
      std::string buffer;
      for (;;) {
        // Returns the count up to and including the blank line, though the buffer may already hold
        // more.
        std::size_t n = co_await asio::async_read_until(stream, asio::dynamic_buffer(buffer), "\r\n\r\n", asio::use_awaitable);
        Received r;
        r.raw_head = buffer.substr(0, n);
        buffer.erase(0, n);
        std::string_view head = r.raw_head;
        auto line_end = head.find("\r\n");
        std::string_view line = head.substr(0, line_end);
        auto sp1 = line.find(' ');
        // The target lies between the first and the last space: in "GET /a?b=1 HTTP/1.1" these are
        // at 3 and 10, so six characters from 4 on give "/a?b=1".
        auto sp2 = line.rfind(' ');
        r.method = std::string(line.substr(0, sp1));
        r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
        std::size_t length = 0;
        for (auto at = line_end + 2; at < head.size();) {
          auto end = head.find("\r\n", at);
          auto h = head.substr(at, end - at);
          at = end + 2;
          auto colon = h.find(':');
          // The blank line that closes the head arrives here as an empty string and is skipped. It
          // also moves `at` to the end of the head, which stops the loop.
          if (colon == std::string_view::npos) continue;
          std::string name = lower(std::string(h.substr(0, colon)));
          std::string value(h.substr(colon + 1));
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          if (name == "content-length") length = std::stoull(value);
          r.headers.emplace_back(name, value);
        }
        // Part of the body may have come with the head: with a length of 10 and 4 bytes buffered,
        // this reads until at least 6 more arrive.
        while (buffer.size() < length) {
          co_await asio::async_read(stream, asio::dynamic_buffer(buffer), asio::transfer_at_least(1), asio::use_awaitable);
        }
        r.body = buffer.substr(0, length);
        buffer.erase(0, length);
        // The handler is copied under the lock but called outside it, so it may itself call
        // received() or handle() without a deadlock. It runs on the server's thread, so a handler
        // that blocks stops every connection.
        Handler h;
        {
          std::lock_guard lock(mutex);
          received.push_back(r);
          h = handler;
        }
        Reply reply = h ? h(r) : Reply::json(200, "{}");
        if (reply.mode == Reply::Mode::hang) {
          // The timer serves as a signal: release_hanging cancels it to wake this coroutine.
          auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::hours(1));
          {
            std::lock_guard lock(mutex);
            hanging.push_back(timer);
          }
          // as_tuple turns the cancellation into a value. Thrown as an exception, it would end the
          // connection instead of letting the answer go out.
          auto [ec] = co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
          (void)ec;
          // Taken only after the wait, so the lock is not held while the coroutine is suspended.
          std::lock_guard lock(mutex);
          reply = released;
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
        for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
        if (reply.mode == Reply::Mode::chunked) {
          out += "transfer-encoding: chunked\r\n\r\n";
          co_await asio::async_write(stream, asio::buffer(out), asio::use_awaitable);
          char size[32];
          // Chunk sizes are in hex: a body of 4096 bytes gives "1000". An empty body skips the
          // loop below, since a chunk of size zero would already end the answer.
          std::snprintf(size, sizeof size, "%zx\r\n", reply.body.size());
          // The body is sent as one chunk over and over: the stand-in never holds it all.
          for (int i = 0; i < 1 << 20 && !reply.body.empty(); ++i) {
            // Size line, body and line end go out as one gathered write. With up to 1 << 20
            // rounds, a 1 KiB body makes an answer of 1 GiB.
            std::array<asio::const_buffer, 3> parts{asio::buffer(size, std::strlen(size)), asio::buffer(reply.body),
                                                    asio::buffer("\r\n", 2)};
            co_await asio::async_write(stream, parts, asio::use_awaitable);
          }
          co_await asio::async_write(stream, asio::buffer("0\r\n\r\n", 5), asio::use_awaitable);
          continue;
        }
        std::uint64_t declared = reply.declared_length.value_or(reply.body.size());
        out += "content-length: " + std::to_string(declared) + "\r\n\r\n";
        // A body under 65536 bytes is joined to the head and sent in one write. Larger ones, and
        // the modes that cut the answer, send the head alone first.
        if (reply.mode == Reply::Mode::normal && !reply.declared_length && reply.body.size() < (1 << 16)) {
          out += reply.body;
          co_await asio::async_write(stream, asio::buffer(out), asio::use_awaitable);
          continue;
        }
        co_await asio::async_write(stream, asio::buffer(out), asio::use_awaitable);
        if (reply.mode == Reply::Mode::drop_mid_body) {
          // Half is rounded down, so 5 bytes send 2. The socket then closes without a TLS
          // shutdown, and the client is left short of the declared length.
          co_await asio::async_write(stream, asio::buffer(reply.body.data(), reply.body.size() / 2), asio::use_awaitable);
          stream.lowest_layer().close();
          co_return;
        }
        // With a length that differs from the body's, only the head is sent before the close. A
        // declared length equal to the real one falls through to a complete answer.
        if (reply.declared_length && *reply.declared_length != reply.body.size()) {
          stream.lowest_layer().close();
          co_return;
        }
        co_await asio::async_write(stream, asio::buffer(reply.body), asio::use_awaitable);
      }
    } catch (const std::exception&) {
      // the client went away
    }
  }

  asio::awaitable<void> accept() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      // Each connection runs detached, so a held request does not keep others from being accepted.
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

StandIn::StandIn() : impl_(std::make_unique<Impl>()) {
  char tmpl[] = "/tmp/quillfen-standin-XXXXXX";
  // mkdtemp writes the chosen name into its argument, which is why the template is a local array
  // and not a literal.
  impl_->dir = ::mkdtemp(tmpl);
  EVP_PKEY* ca_key = EVP_EC_gen("P-256");
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* ca = make_cert(ca_key, ca_key, nullptr, "Quillfen test CA", true, 1);
  X509* cert = make_cert(key, ca_key, ca, "127.0.0.1", false, 2);
  impl_->ca_path = impl_->dir + "/ca.pem";
  // Only the CA certificate goes to disk, for clients to trust; both private keys stay in memory.
  FILE* f = std::fopen(impl_->ca_path.c_str(), "w");
  PEM_write_X509(f, ca);
  std::fclose(f);
  SSL_CTX* ctx = impl_->tls.native_handle();
  // The context takes its own references, so the certificate and key can be freed below.
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  X509_free(ca);
  X509_free(cert);
  EVP_PKEY_free(ca_key);
  EVP_PKEY_free(key);
  // Port 0 lets the kernel pick a free port, which origin() reads back from the acceptor.
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen(256);
  // Spawned before the thread starts, because run() returns at once when the context has no work.
  asio::co_spawn(impl_->io, impl_->accept(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

// stop() makes run() return without waiting for open connections. The join must come before impl_
// is destroyed, as the thread uses it.
StandIn::~StandIn() {
  impl_->io.stop();
  impl_->thread.join();
  std::error_code ec;
  fs::remove_all(impl_->dir, ec);
}

std::string StandIn::origin() const {
  return "https://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port());
}
const std::string& StandIn::ca_file() const { return impl_->ca_path; }
// Applies to requests whose handler has not been fetched yet; a call already under way finishes
// with the old one.
void StandIn::handle(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}
std::vector<Received> StandIn::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}
void StandIn::clear() {
  std::lock_guard lock(impl_->mutex);
  impl_->received.clear();
}
// Only queues the release and returns. The timers are cancelled on the server's thread because
// asio timers must not be used from two threads at once. The answer is stored before the cancels,
// so the woken coroutines read the new one.
void StandIn::release_hanging(Reply reply) {
  asio::post(impl_->io, [this, reply = std::move(reply)] {
    std::lock_guard lock(impl_->mutex);
    impl_->released = reply;
    for (auto& t : impl_->hanging) t->cancel();
    impl_->hanging.clear();
  });
}
// Lets a test wait until its request is really held: a release that runs before then does not
// reach it.
std::size_t StandIn::hanging() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->hanging.size();
}

Rig::Rig(const StandIn& standin, long total_timeout_ms) {
  HttpOptions options;
  options.user_agent = kUserAgent;
  options.ca_file = standin.ca_file();
  options.total_timeout_ms = total_timeout_ms;
  auto prepared = prepare_cloud(standin.origin(), options);
  if (!prepared) throw std::runtime_error(prepared.error());
  remote = std::move(*prepared);
}

// Blocks the calling thread until the callback delivers the result, which is why capturing the
// local request by reference is sound.
ApiResult Rig::call(Request request) {
  return wait_for<ApiResult>([&](std::function<void(ApiResult)> done) {
    cloud_request(runtime, remote, std::move(request), std::move(done));
  });
}

// ---- keyring ----

namespace {

// A pid of 0 means not started. The checks matter, because kill() with pid 0 would signal our
// whole process group.
struct Daemons {
  pid_t bus = 0;
  pid_t keyring = 0;
  std::string dir;
  ~Daemons() {
    // Each is ours, by pid.
    if (keyring > 0) ::kill(keyring, SIGTERM);
    if (bus > 0) ::kill(bus, SIGTERM);
    // Both are reaped before the folder is removed, so neither can still be writing in it.
    if (keyring > 0) ::waitpid(keyring, nullptr, 0);
    if (bus > 0) ::waitpid(bus, nullptr, 0);
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// Built on first use and destroyed at normal process exit, which is when the daemons are stopped.
Daemons& daemons() {
  static Daemons d;
  return d;
}

// True only when the service answers, the default alias resolves and that collection is unlocked.
bool keyring_ready() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    g_clear_error(&error);
    return false;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  // The lookup can give null without an error when no collection has the alias, so both are
  // tested.
  bool ready = !error && collection && !secret_collection_get_locked(collection);
  g_clear_error(&error);
  if (collection) g_object_unref(collection);
  g_object_unref(service);
  return ready;
}

// The caller owns both references: the collection returned and the service written to the
// argument.
SecretCollection* default_collection(SecretService** service) {
  *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  if (!*service) throw std::runtime_error("no secret service");
  return secret_collection_for_alias_sync(*service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
}

}  // namespace

void start_keyring() {
  auto& d = daemons();
  if (d.bus) return;
  char tmpl[] = "/tmp/quillfen-keyring-XXXXXX";
  d.dir = ::mkdtemp(tmpl);
  // A bus of our own that starts no services: the system's activation file would start a
  // second keyring daemon, without our password, as soon as anyone asked for one.
  std::string config = d.dir + "/bus.conf";
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the daemon is forked.
  std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir=" << d.dir
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  int address_pipe[2];
  if (::pipe(address_pipe) != 0) throw std::runtime_error("pipe");
  pid_t bus = ::fork();
  if (bus == 0) {
    // Both daemons end with this process, even when a test crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(address_pipe[1], 3);
    ::execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + config).c_str(), "--nofork", "--nopidfile",
             "--print-address=3", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(address_pipe[1]);
  // Stored before the address is read, so the bus is stopped at exit even if a later step throws.
  d.bus = bus;
  std::string addr;
  char c;
  while (::read(address_pipe[0], &c, 1) == 1 && c != '\n') addr += c;
  ::close(address_pipe[0]);
  // If the daemon cannot be run, its exit closes the last write end, the read loop sees end of
  // file and the address stays empty. That works only because our own write end was closed first.
  if (addr.empty()) throw std::runtime_error("dbus-daemon gave no address");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", addr.c_str(), 1);

  int input[2];
  if (::pipe(input) != 0) throw std::runtime_error("pipe");
  pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(input[0], 0);
    ::close(input[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // Home, data and runtime folders all point into the temporary folder, so the user's real
    // keyring files are not touched.
    std::string home = d.dir;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  // A non-empty password: the login keyring is made with it and left open.
  const char password[] = "quillfen-test";
  // The terminating zero is left out: 13 bytes are sent. Closing the pipe afterwards marks the end
  // of the password.
  if (::write(input[1], password, sizeof password - 1) < 0) throw std::runtime_error("password");
  ::close(input[1]);
  d.keyring = child;
  // Up to 200 tries with 25 ms pauses: about 5 seconds, plus the time the checks take.
  for (int i = 0; i < 200; ++i) {
    if (keyring_ready()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  throw std::runtime_error("the keyring did not start");
}

void lock_keyring(bool locked) {
  SecretService* service = nullptr;
  SecretCollection* collection = default_collection(&service);
  GList* objects = g_list_append(nullptr, collection);
  if (locked) {
    secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr);
  } else {
    secret_service_unlock_sync(service, objects, nullptr, nullptr, nullptr);
  }
  // Frees the list nodes only; the collection's reference is dropped separately.
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
}

// Matches on the "service" attribute alone, so items stored with another value stay.
void clear_keyring() {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kCredentialService));
  secret_password_clearv_sync(nullptr, attributes, nullptr, nullptr);
  g_hash_table_unref(attributes);
}

}  // namespace cloud::testing
