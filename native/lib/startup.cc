/*
 * Takes the process from its arguments to a running window and ends it with an exit code.
 * process_main copies the arguments and calls run, which either becomes the agent bridge or builds
 * the context, widens its connect-src for the cloud origin, fills a Builder and runs the app. The
 * order in run matters: the context is edited first and then moved into build, and the remote is
 * read before the setup callback takes it. Failures at these steps end in fatal or in the same
 * message-and-101 exit.
 */
#include "native/lib/startup.h"

#include <openssl/ssl.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string_view>

#include "desktop/restart.h"
#include "desktop/single_instance.h"
#include "desktop/window.h"
#include "folder/fault.h"
#include "native/files/local.h"
#include "native/lib/config.h"
#include "native/lib/dispatch.h"
#include "native/mcp/host.h"
#include "native/mcp/protocol/bridge.h"

namespace shell {

void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // _Exit runs no atexit handlers or static destructors and need not flush streams, hence the
  // flush before it.
  std::_Exit(101);
}

namespace {

// Shared between the waiting caller and its thread without a lock, because the caller reads it
// only after the join.
struct ContextJob {
  desktop::Context context;
  bool failed = false;
  std::string failure;
};

// An exception that leaves a thread's start function terminates the process, so each one is turned
// into failed and failure for the caller to report.
void* make_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = generated_context(embedded_assets());
  } catch (const std::exception& e) {
    job->failed = true;
    job->failure = e.what();
  } catch (...) {
    job->failed = true;
    job->failure = "unknown fault";
  }
  return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack, and waits for it.
desktop::Context context_on_big_stack() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  // These calls report errors by their return value, and the chain stops at the first failure, so
  // the thread is never created with a default stack.
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 8 * 1024 * 1024) != 0 ||
      pthread_create(&thread, &attr, make_context, &job) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_setname_np(thread, "context");
  pthread_attr_destroy(&attr);
  // job lives in this frame, so the join must come before any return; it also makes the thread's
  // writes visible to the reads below.
  pthread_join(thread, nullptr);
  if (job.failed) {
    std::fprintf(stderr, "the generated context failed during creation: %s\n", job.failure.c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  // A member of a local is not moved implicitly on return, so the move is spelled out.
  return std::move(job.context);
}

bool automation_requested(const std::vector<std::string>& args) {
#if defined(QUILLFEN_TESTING)
  // Starts at 1 because args[0] is the program name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--automation") return true;
  }
#else
  (void)args;
#endif
  return false;
}

#if defined(QUILLFEN_TESTING)
// QUILLFEN_TEST_FAULTS="point=trigger[,point=trigger]": the point fails once each time the
// trigger file exists, so that a test outside the program decides when a commit fails. A point
// the code asks with `fault::refused` answers an error; any other throws, as a crash would.
void arm_test_faults() {
  const char* spec = std::getenv("QUILLFEN_TEST_FAULTS");
  if (!spec) return;
  std::string_view rest = spec;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    // For "a=/x,b=/y" item is "a=/x" and rest becomes "b=/y"; without a comma item is the whole
    // text and rest becomes empty, which ends the loop.
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const auto equals = item.find('=');
    // Entries without "=", without a point name or without a path are skipped.
    if (equals == std::string_view::npos || equals == 0 || equals + 1 == item.size()) continue;
    std::string point(item.substr(0, equals));
    std::filesystem::path trigger(item.substr(equals + 1));
    // Captures copies, since the callback outlives both locals.
    fault::arm(point, [point, trigger] {
      std::error_code error;
      // remove is true only when a file was really deleted, so one created file gives one failure.
      // The error_code overload keeps a file system error from throwing here.
      if (std::filesystem::remove(trigger, error)) throw fault::Refusal{};
    });
  }
}
#endif

}  // namespace

void allow_cloud_socket(desktop::Context& context, const cloud::Remote& remote) {
  if (!remote.origin) return;
  std::string socket = *remote.origin;
  if (auto at = socket.find("http"); at != std::string::npos) socket.replace(at, 4, "ws");
  for (auto* policy : {&context.csp, &context.dev_csp}) {
    // A policy that is absent or lacks connect-src stays as it is; no directive is added.
    if (*policy && (*policy)->has("connect-src")) (*policy)->append("connect-src", socket);
  }
}

std::expected<void, std::string> setup_app(desktop::App& app, cloud::Remote remote) {
  // Local state opens first, so on failure the error goes back before the remote is registered
  // with the app.
  if (auto local = files::open_local_state(app); !local) return std::unexpected(local.error());
  app.manage(std::make_shared<cloud::Remote>(std::move(remote)));
  return {};
}

void on_page_load(desktop::App& app, desktop::Window& window, const desktop::PageLoad& load) {
  // Other windows and later events of the same load leave the host alone.
  if (window.label() != "main" || load.event != desktop::PageLoad::Event::Started) return;
  if (auto host = app.state<mcp::Host>()) mcp::close_all(*host);
}

// Ignores the arguments and directory it is given, and does nothing when there is no main window.
void focus_main_window(desktop::App& app, const std::vector<std::string>&, const std::string&) {
  if (auto* window = app.window("main")) {
    window->unminimize();
    window->set_focus();
  }
}

void run(const std::vector<std::string>& args) {
  // 1. TLS: OpenSSL sets itself up once for the whole process; a second call changes nothing.
  OPENSSL_init_ssl(0, nullptr);

  // 2. Only the first argument selects the agent bridge.
  if (args.size() > 1 && args[1] == "--mcp") {
    // Leaves before the context, the builder or the single-instance plugin exist, so a bridge
    // process shares none of that set-up.
    std::exit(mcp::protocol::run_bridge());
  }

  // Read before anything can replace the program file.
  desktop::remember_program(args);

  // 3.
  desktop::Context context = context_on_big_stack();

  // 4.-5.
  auto remote = cloud::prepare_cloud();
  if (!remote) fatal("Failed to prepare cloud client: " + remote.error());
  // Must happen before build, which takes the context away.
  allow_cloud_socket(context, *remote);

  // 6.-10.
  desktop::Builder builder;
#if defined(QUILLFEN_TESTING)
  arm_test_faults();
  builder.options(desktop::Options{.automation = automation_requested(args), .testing = true});
#else
  builder.options(desktop::Options{.automation = automation_requested(args)});
#endif
  builder.manage(std::make_shared<mcp::Host>());
  builder.on_page_load(on_page_load);
  builder.plugin(desktop::single_instance_plugin(args, focus_main_window));
  builder.plugin(desktop::Plugin{.name = "process", .init = {}, .commands = {{"exit", {}}, {"restart", {}}}});
  if (auto settings = cloud::updater_settings()) {
    // The configuration and the plugin are added together, so without settings neither exists.
    context.plugins["updater"] = {
        {"pubkey", settings->pubkey}, {"requireSignedVersion", true}, {"allowDowngrades", false}};
    builder.plugin(desktop::Plugin{.name = "updater", .init = {}, .commands = {{"check", {}}, {"download_and_install", {}}}});
  }
  builder.plugin(desktop::Plugin{.name = "dialog", .init = {}, .commands = {{"open", {}}, {"save", {}}, {"message", {}}}});
  builder.plugin(desktop::Plugin{.name = "opener", .init = {}, .commands = {{"open_url", {}}, {"open_path", {}}, {"reveal_item_in_dir", {}}}});
  // The lambda is mutable so that it can move its captured remote out, which means that the
  // callback can deliver it only once.
  builder.setup([remote = std::move(*remote)](desktop::App& app) mutable { return setup_app(app, std::move(remote)); });
  builder.invoke_handler(dispatch_command);

  // 11.
  auto app = builder.build(std::move(context));
  if (!app) fatal("Quillfen failed to start: " + app.error());

  // 12.
  int code = (*app)->run();
  desktop::restart_if_requested();
  // _Exit below skips destructors, including the app's, and stream flushing, so both streams are
  // flushed by hand.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

int process_main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  pthread_setname_np(pthread_self(), "main");
  // Neither run nor fatal returns, so no path reaches the end of this function and no return
  // statement is needed.
  try {
    run(args);
  } catch (const std::exception& e) {
    fatal(e.what());
  } catch (...) {
    fatal("unhandled fault on the main thread");
  }
}

}  // namespace shell
