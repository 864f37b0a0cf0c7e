#include "desktop/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace desktop {

namespace {

// How long a starting instance is given to listen, or an ending one to let go of the lock.
constexpr gint64 kHandOverWaitUs = 5 * G_USEC_PER_SEC;

struct Instance {
  App* app = nullptr;
  int lock_fd = -1;
  int listen_fd = -1;
  InstanceCallback callback;
};

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the peer closes its side, at most `limit` bytes.
bool read_all(int fd, std::string& out, std::size_t limit) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > limit) return false;
  }
}

bool make_private_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  // Refuse a folder someone else made for us to use.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

gboolean on_connection(gint fd, GIOCondition, gpointer data) {
  auto* instance = static_cast<Instance*>(data);
  int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return G_SOURCE_CONTINUE;
  struct ucred peer{};
  socklen_t len = sizeof peer;
  bool same_user = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid();
  std::string message;
  if (same_user) {
    timeval timeout{2, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (read_all(client, message, 1 << 20)) {
      write_all(client, "ok");
    } else {
      same_user = false;
    }
  }
  ::close(client);
  if (!same_user) return G_SOURCE_CONTINUE;
  Json handed = Json::parse(message, nullptr, false);
  std::vector<std::string> args;
  std::string cwd;
  if (handed.is_object()) {
    if (handed["args"].is_array()) {
      for (const auto& a : handed["args"]) {
        if (a.is_string()) args.push_back(a.get<std::string>());
      }
    }
    if (handed["cwd"].is_string()) cwd = handed["cwd"].get<std::string>();
  }
  if (instance->callback) instance->callback(*instance->app, args, cwd);
  return G_SOURCE_CONTINUE;
}

// Hands our arguments to the process listening on `socket_path`; true when it took them.
bool hand_over(const std::string& socket_path, const std::vector<std::string>& args) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  char cwd_buffer[4096];
  const char* cwd = ::getcwd(cwd_buffer, sizeof cwd_buffer);
  Json message{{"args", args}, {"cwd", cwd ? cwd : ""}};
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string answer;
  bool ok = write_all(fd, message.dump(-1, ' ', false, Json::error_handler_t::replace)) &&
            ::shutdown(fd, SHUT_WR) == 0 && read_all(fd, answer, 16) && answer == "ok";
  ::close(fd);
  return ok;
}

}  // namespace

std::string runtime_dir(std::string_view identifier) {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
    return std::string(xdg) + "/" + std::string(identifier);
  }
  return "/tmp/" + std::string(identifier) + "-" + std::to_string(::getuid());
}

Plugin single_instance_plugin(std::vector<std::string> args, InstanceCallback callback) {
  auto instance = std::make_shared<Instance>();
  instance->callback = std::move(callback);
  Plugin plugin;
  plugin.name = "single-instance";
  plugin.init = [instance, args = std::move(args)](App& app) -> std::expected<void, std::string> {
    instance->app = &app;
    std::string dir = runtime_dir(app.context().identifier);
    if (!make_private_dir(dir)) return std::unexpected("cannot use the runtime folder " + dir);
    std::string lock_path = dir + "/instance.lock";
    std::string socket_path = dir + "/instance.sock";
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected("cannot open the instance lock: " + std::string(std::strerror(errno)));
    // The lock's holder is either the running instance, which takes our arguments, or one that
    // has not begun listening yet or is ending: then the lock is tried again, and this process
    // becomes the instance once it is free. Ending quietly instead would open no window at all.
    // A deadline, not a count of tries: a holder that takes the connection and never answers
    // costs each try its whole receive timeout.
    const gint64 deadline = g_get_monotonic_time() + kHandOverWaitUs;
    for (;;) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
      if (errno != EWOULDBLOCK) {
        ::close(fd);
        return std::unexpected("cannot take the instance lock");
      }
      if (hand_over(socket_path, args)) {
        ::close(fd);
        std::fflush(stdout);
        std::_Exit(0);
      }
      if (g_get_monotonic_time() >= deadline) {
        ::close(fd);
        return std::unexpected("another instance holds " + lock_path + " but does not answer");
      }
      ::usleep(100 * 1000);
    }
    instance->lock_fd = fd;
    ::unlink(socket_path.c_str());
    int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (listen_fd < 0 || socket_path.size() >= sizeof addr.sun_path) {
      return std::unexpected("cannot make the instance socket");
    }
    std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
    mode_t old = ::umask(0177);
    int bound = ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::listen(listen_fd, 8) != 0) {
      ::close(listen_fd);
      return std::unexpected("cannot listen on the instance socket: " + std::string(std::strerror(errno)));
    }
    instance->listen_fd = listen_fd;
    g_unix_fd_add(listen_fd, G_IO_IN, on_connection, instance.get());
    return {};
  };
  return plugin;
}

}  // namespace desktop
