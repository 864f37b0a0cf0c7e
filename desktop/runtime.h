#pragma once
// The async runtime of the host: worker threads for command tasks and a separate pool for work
// that blocks (disk, dialogs, credential store), so a slow disk never starves the workers.
#include <functional>
#include <memory>

namespace desktop {

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

// Runs `fn` on the main thread's loop; safe from any thread.
void on_main(std::function<void()> fn);
// Runs `fn` on the main thread and waits for it; runs it at once when already there.
void on_main_wait(std::function<void()> fn);
bool is_main_thread();
void mark_main_thread();

}  // namespace desktop
