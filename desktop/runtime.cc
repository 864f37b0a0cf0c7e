/*
 * Runs tasks on two lazily made thread pools and carries calls back to the GLib main loop. Each
 * pool is made on its first task, under a once_flag, so concurrent first calls share one pool.
 * mark_main_thread must run on the main thread before is_main_thread or on_main_wait is relied on.
 */
#include "desktop/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <glib.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

namespace desktop {

struct Runtime::Pools {
  std::once_flag workers_once, blocking_once;
  std::unique_ptr<asio::thread_pool> workers, blocking;
};

Runtime::Runtime() : pools_(std::make_unique<Pools>()) {}

Runtime::~Runtime() {
  // Workers are joined first, as a task still running there can post to the blocking pool; a pool
  // that was never used is null.
  if (pools_->workers) pools_->workers->join();
  if (pools_->blocking) pools_->blocking->join();
}

void Runtime::spawn(std::function<void()> task) {
  std::call_once(pools_->workers_once, [&] {
    pools_->workers = std::make_unique<asio::thread_pool>(
        std::max(2u, std::thread::hardware_concurrency()));
  });
  asio::post(*pools_->workers, std::move(task));
}

void Runtime::spawn_blocking(std::function<void()> task) {
  std::call_once(pools_->blocking_once, [&] {
    pools_->blocking = std::make_unique<asio::thread_pool>(32);
  });
  asio::post(*pools_->blocking, std::move(task));
}

namespace {
std::thread::id main_thread_id;

gboolean run_once(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}
void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }
bool is_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void on_main(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once,
                             new std::function<void()>(std::move(fn)), destroy_fn);
}

void on_main_wait(std::function<void()> fn) {
  if (is_main_thread()) {
    fn();
    return;
  }
  std::promise<void> done;
  auto future = done.get_future();
  // Capturing by reference holds because the wait below keeps done and fn alive until the promise
  // is set.
  on_main([&] {
    fn();
    done.set_value();
  });
  future.wait();
}

}  // namespace desktop
