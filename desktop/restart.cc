/*
 * Keeps the program's path and arguments in globals from start-up, so the process can execute
 * itself anew once its event loop has ended. When readlink fails the path stays empty, and
 * restart_if_requested then returns without trying.
 */
#include "desktop/restart.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace desktop {

namespace {
std::string program;
std::vector<std::string> arguments;
std::atomic<bool> requested{false};
}  // namespace

void remember_program(const std::vector<std::string>& args) {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  program = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  arguments = args;
}

const std::string& program_path() { return program; }

void request_restart(App& app) {
  requested.store(true);
  app.exit(0);
}

void restart_if_requested() {
  if (!requested.load() || program.empty()) return;
  // A successful execv discards unflushed stdio buffers along with the old image.
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  if (argv.empty()) argv.push_back(program.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  std::fprintf(stderr, "cannot restart %s: %s\n", program.c_str(), std::strerror(errno));
}

}  // namespace desktop
