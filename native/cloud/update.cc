/*
 * Asks a feed for a newer release and, if the call wants it installed, downloads it, verifies it
 * and renames it over the program. run_update sends the feed request, and checked() either answers
 * or goes on through install, download and swap_in, with blocking file work given to the runtime.
 * A shared Run carries the state through these callbacks and keeps it alive. Install owns the temp
 * file and the running hash, and expects begin, then write for each piece, then finish. One
 * process-wide flag admits a single install, and fail() clears it.
 */
#include "native/cloud/update.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <vector>

#include "desktop/json_text.h"
#include "native/cloud/minisign.h"
#include "native/lib/url.h"

namespace cloud {

using nlohmann::json;

namespace {

// `pre` holds views into the text given to parse_version, so that text must outlive the Version.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string_view> pre;
};

// Refuses empty text, leading zeros ("01", though "0" is fine), trailing characters ("3x") and
// values that overflow 64 bits.
bool number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::optional<Version> parse_version(std::string_view text) {
  text = text.substr(0, text.find('+'));
  Version v;
  auto dash = text.find('-');
  auto core = text.substr(0, dash);
  auto d1 = core.find('.');
  auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos || !number(core.substr(0, d1), v.major) ||
      !number(core.substr(d1 + 1, d2 - d1 - 1), v.minor) || !number(core.substr(d2 + 1), v.patch)) {
    return std::nullopt;
  }
  if (dash != std::string_view::npos) {
    auto pre = text.substr(dash + 1);
    while (true) {
      auto dot = pre.find('.');
      auto id = pre.substr(0, dot);
      // Refuses "1.0.0-" and "1.0.0-a..b".
      if (id.empty()) return std::nullopt;
      v.pre.push_back(id);
      if (dot == std::string_view::npos) break;
      pre.remove_prefix(dot + 1);
    }
  }
  return v;
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Only one install may run: a second would swap a file the first is still writing.
std::atomic<bool> installing{false};

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse_version(a);
  auto y = parse_version(b);
  if (!x || !y) return std::nullopt;
  auto cmp = [](auto p, auto q) { return p < q ? -1 : p > q ? 1 : 0; };
  if (int c = cmp(std::tie(x->major, x->minor, x->patch), std::tie(y->major, y->minor, y->patch))) return c;
  // A pre-release orders before its release.
  if (x->pre.empty() || y->pre.empty()) return cmp(x->pre.empty(), y->pre.empty());
  // The first differing identifier decides: for "rc.2" and "rc.10" the first pair is equal and the
  // second gives -1.
  for (std::size_t i = 0; i < x->pre.size() && i < y->pre.size(); ++i) {
    auto p = x->pre[i], q = y->pre[i];
    bool pn = all_digits(p), qn = all_digits(q);
    if (pn && qn) {
      // Digits are compared by length, then as text, so a number of any size works without
      // overflow: "9" is shorter than "10" and orders first.
      if (int c = cmp(p.size(), q.size()) ? cmp(p.size(), q.size()) : cmp(p, q)) return c;
    } else if (pn != qn) {
      // A numeric identifier orders before one with letters.
      return pn ? -1 : 1;
    } else if (int c = cmp(p, q)) {
      return c;
    }
  }
  // When all shared identifiers are equal, the shorter list comes first: "rc" before "rc.1".
  return cmp(x->pre.size(), y->pre.size());
}

std::string feed_address(std::string_view endpoint, std::string_view version) {
  std::string out(endpoint);
  // Replaces each occurrence and resumes the search after the inserted value, so a value that
  // contains its own placeholder cannot loop forever.
  auto fill = [&](std::string_view name, std::string_view value) {
    for (auto at = out.find(name); at != std::string::npos; at = out.find(name, at + value.size())) {
      out.replace(at, name.size(), value);
    }
  };
  fill("{{target}}", kUpdateTarget);
  fill("{{arch}}", kUpdateArch);
  fill("{{current_version}}", version);
  return out;
}

// ---- Install ----

std::expected<Install, std::string> Install::begin(const std::string& program) {
  const std::unexpected<std::string> failed("update_failed");
  // "/opt/app/prog" gives the folder "/opt/app" and the target "prog"; "/prog" gives "/".
  auto slash = program.rfind('/');
  if (slash == std::string::npos) return failed;
  Install install;
  install.target_ = program.substr(slash + 1);
  std::string folder = slash == 0 ? "/" : program.substr(0, slash);
  // The folder stays open and later steps name files relative to it, so they reach the same folder
  // even if its path changes meanwhile.
  install.dir_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (install.dir_ < 0) return failed;
  unsigned char random[8];
  randombytes_buf(random, sizeof random);
  char hex[17];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  // Eight random bytes make 16 hex digits. The file sits in the program's own folder because a
  // rename replaces a file atomically only within one file system.
  install.name_ = "." + install.target_ + ".update-" + hex;
  // O_EXCL refuses a name that already exists. The mode stays 0600 until finish() copies the
  // program's.
  install.fd_ = ::openat(install.dir_, install.name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (install.fd_ < 0) return failed;
  install.hash_ = std::make_unique<unsigned char[]>(crypto_generichash_statebytes());
  // No key and 64 bytes of output; finish() must ask for the same length.
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(install.hash_.get()), nullptr, 0, 64);
  return install;
}

// The source is left with -1 in both descriptors, so its destructor closes nothing and does not
// remove the file that now belongs to the new object.
Install::Install(Install&& other) noexcept
    : dir_(std::exchange(other.dir_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      target_(std::move(other.target_)),
      failed_(other.failed_),
      hash_(std::move(other.hash_)) {}

// finish() empties name_ after the rename, so only a file that was not swapped in is unlinked.
Install::~Install() {
  if (fd_ >= 0) ::close(fd_);
  if (dir_ >= 0) {
    if (!name_.empty()) ::unlinkat(dir_, name_.c_str(), 0);
    ::close(dir_);
  }
}

// The whole piece is hashed first, then written in as many calls as the kernel needs. An error
// sets failed_, which makes finish() refuse, since hash and file no longer agree.
bool Install::write(std::string_view bytes) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(hash_.get()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !(failed_ = true);
    // A short write is continued: if 4096 of 16384 bytes were taken, 12288 remain.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The order matters: signature, file kind, mode, sync, and only then the rename. A failure before
// the rename leaves the installed program as it was.
std::expected<void, std::string> Install::finish(const MinisignKey& key, const MinisignSignature& sig) {
  const std::unexpected<std::string> failed("update_failed");
  if (failed_) return failed;
  std::array<unsigned char, 64> digest{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(hash_.get()), digest.data(), digest.size());
  if (!verify_digest(key, sig, digest)) return failed;
  // An x86-64 ELF program, or nothing: a signed file of another kind would never start again.
  unsigned char head[20] = {};
  // Opened a second time because fd_ is write-only.
  int rfd = ::openat(dir_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (rfd < 0) return failed;
  ssize_t got = ::pread(rfd, head, sizeof head, 0);
  ::close(rfd);
  // Byte 4 marks a 64-bit file, byte 5 little-endian, and bytes 18 and 19 hold the machine number,
  // low byte first. A file shorter than 20 bytes is refused as well.
  if (got != sizeof head || head[0] != 0x7f || head[1] != 'E' || head[2] != 'L' || head[3] != 'F' || head[4] != 2 ||
      head[5] != 1 || head[18] != 62 || head[19] != 0) {
    return failed;
  }
  struct stat current{};
  if (::fstatat(dir_, target_.c_str(), &current, 0) != 0) return failed;
  // Takes over the permission bits of the installed program, such as 0755, since the temp file was
  // made without execute permission.
  if (::fchmod(fd_, current.st_mode & 0777) != 0) return failed;
  // The new file must be on disk before it takes the program's name, or a crash could leave
  // an empty program.
  if (::fsync(fd_) != 0) return failed;
  ::close(fd_);
  fd_ = -1;
  // Replaces the name in one step. The running process keeps using the old file, which lives on
  // until it is no longer in use.
  if (::renameat(dir_, name_.c_str(), dir_, target_.c_str()) != 0) return failed;
  name_.clear();
  // The rename itself is durable only once the folder is synced.
  ::fsync(dir_);
  return {};
}

// ---- the command ----

namespace {

// The runtime is held by reference, so it must outlive the run; the callbacks share ownership of
// the rest.
struct Run {
  desktop::Runtime& runtime;
  std::shared_ptr<Updater> updater;
  UpdateCall call;
  std::function<void(UpdateResult)> done;
  Release release;
  std::optional<MinisignSignature> signature;
  std::optional<Install> install;
};
using RunPtr = std::shared_ptr<Run>;

// Only for the run that set the flag. The flag is cleared before the answer, so the caller may
// start another install from within `done`.
void fail(const RunPtr& run, std::string code) {
  // The temp file goes before the answer: a failed install leaves nothing behind.
  run->install.reset();
  installing.store(false);
  run->done(std::unexpected(std::move(code)));
}

// Missing or non-string version, url or signature refuses the whole release. Notes may be absent
// or null, but any other non-string value refuses it too.
std::optional<Release> read_release(const std::string& body) {
  // Only the members' own values are read: anything below them may be dropped unread.
  json value = desktop::parse_json(body, 2).value;
  if (!value.is_object()) return std::nullopt;
  // The pointers lead into `value` and hold only while it lives; the Release below takes copies.
  auto text = [&](const char* name) -> const std::string* {
    auto it = value.find(name);
    return it != value.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  auto version = text("version");
  auto url = text("url");
  auto signature = text("signature");
  if (!version || !url || !signature) return std::nullopt;
  Release release{*version, std::nullopt, *url, *signature};
  if (auto notes = value.find("notes"); notes != value.end() && !notes->is_null()) {
    if (!notes->is_string()) return std::nullopt;
    release.notes = notes->get<std::string>();
  }
  return release;
}

// Runs on a blocking worker because finish() syncs to disk. On success `done` is not called and
// the flag stays set, so no second install starts before the restart.
void swap_in(const RunPtr& run) {
  run->runtime.spawn_blocking([run] {
    auto key = run->updater->settings.key;
    auto finished = run->install->finish(key, *run->signature);
    if (!finished) return fail(run, finished.error());
    run->install.reset();
    run->updater->restart();
  });
}

void download(const RunPtr& run) {
  HttpRequest request;
  request.method = "GET";
  request.url = run->release.url;
  request.cap = kReleaseCap;
  request.follow_redirects = true;
  // The run outlives the transfer: the answer below holds it.
  request.sink = [install = &*run->install](std::string_view bytes) { return install->write(bytes); };
  run->updater->client->send(std::move(request), [run](HttpResponse response) mutable {
    // Handed to a worker: the client's thread keeps no hold on the run (see `run_update`).
    run->runtime.spawn([run = std::move(run), response = std::move(response)] {
      // Whatever the sink has written is thrown away unless the transfer completed with a 2xx
      // status.
      if (response.failure != HttpResponse::Failure::none || response.status < 200 || response.status > 299) {
        return fail(run, "update_failed");
      }
      swap_in(run);
    });
  });
}

void install(const RunPtr& run) {
  // exchange() returns the old value, so true means another install is running. This answers
  // directly, because fail() would clear the other run's flag.
  if (installing.exchange(true)) return run->done(std::unexpected("update_failed"));
  // The signature is checked before a byte is fetched: a release signed by another key or for
  // another version can never install.
  auto sig = parse_minisign_signature(run->release.signature);
  auto url = shell::parse_url(run->release.url);
  if (!sig || !signature_matches(run->updater->settings.key, *sig, run->release.version) || !url ||
      url->scheme() != "https") {
    return fail(run, "update_failed");
  }
  run->signature = *sig;
  run->runtime.spawn_blocking([run] {
    auto begun = Install::begin(run->updater->program);
    if (!begun) return fail(run, begun.error());
    // Must be in place before download(), whose sink keeps a pointer to this object.
    run->install.emplace(std::move(*begun));
    download(run);
  });
}

// A failed transfer, an unexpected status, an unreadable release and a version that does not parse
// all answer "network".
void checked(const RunPtr& run, HttpResponse response) {
  if (response.failure != HttpResponse::Failure::none) return run->done(std::unexpected("network"));
  std::optional<Release> release;
  if (response.status == 200) {
    release = read_release(response.body);
    if (!release) return run->done(std::unexpected("network"));
    auto order = compare_versions(release->version, run->updater->version);
    if (!order) return run->done(std::unexpected("network"));
    // An equal or older version counts as no release: 1.2.0 offered to 1.2.0 compares as 0 and is
    // dropped.
    if (*order <= 0) release.reset();
  } else if (response.status != 204) {
    return run->done(std::unexpected("network"));
  }
  // With nothing newer, a plain check answers null. An install answers "update_changed", because
  // the release it was meant for is no longer offered.
  if (!release) return run->done(run->call.install ? UpdateResult(std::unexpected("update_changed")) : UpdateResult(json()));
  if (!run->call.install) {
    return run->done(json{{"body", release->notes ? json(*release->notes) : json()}, {"version", release->version}});
  }
  // An absent `expected` equals no version, so an install that names none is refused here as well.
  if (run->call.expected != release->version) return run->done(std::unexpected("update_changed"));
  run->release = std::move(*release);
  install(run);
}

}  // namespace

void run_update(desktop::Runtime& runtime, std::shared_ptr<Updater> updater, UpdateCall call,
                std::function<void(UpdateResult)> done) {
  // Only "en" selects English; any other locale, or none, gives "ru".
  std::string language = call.locale == "en" ? "en" : "ru";
  std::string address = feed_address(updater->settings.endpoint, updater->version);
  auto url = shell::parse_url(address);
  // Tested before the run is made, while `done` has not been moved from.
  if (!url || url->scheme() != "https") return done(std::unexpected("invalid_url"));
  // From here on the run owns the updater, the call and the callback, so the code below reaches
  // them only through it.
  auto run = std::make_shared<Run>(Run{runtime, std::move(updater), std::move(call), std::move(done), {}, {}, {}});
  HttpRequest request;
  request.method = "GET";
  request.url = std::move(address);
  request.headers = {"Accept-Language: " + language};
  request.cap = kFeedCap;
  run->updater->client->send(std::move(request), [run](HttpResponse response) mutable {
    // The client's thread keeps no hold on the run, which may own the last reference to the
    // client: it would end on its own thread.
    run->runtime.spawn(
        [run = std::move(run), response = std::move(response)]() mutable { checked(run, std::move(response)); });
  });
}

}  // namespace cloud
