#pragma once
// Named fault points for tests. A testing build lets a test arm a point with an action (throw,
// _exit, rewrite a file...); `hit` runs it when execution reaches the point. A release build
// compiles every point to nothing.
#include <functional>
#include <string>
#include <string_view>

#if defined(QUILLFEN_TESTING)
#include <map>
#include <mutex>
#endif

namespace fault {

// Thrown by an armed action to make a `refused` point answer an error instead of going on.
struct Refusal {};

#if defined(QUILLFEN_TESTING)
namespace detail {
struct Points {
  std::mutex mutex;
  std::map<std::string, std::function<void()>, std::less<>> armed;
};
inline Points& points() {
  static Points p;
  return p;
}
}  // namespace detail

inline void arm(std::string name, std::function<void()> action) {
  auto& p = detail::points();
  std::lock_guard lock(p.mutex);
  p.armed[std::move(name)] = std::move(action);
}
inline void disarm(std::string_view name) {
  auto& p = detail::points();
  std::lock_guard lock(p.mutex);
  if (auto it = p.armed.find(name); it != p.armed.end()) p.armed.erase(it);
}
inline void disarm_all() {
  auto& p = detail::points();
  std::lock_guard lock(p.mutex);
  p.armed.clear();
}
inline void hit(std::string_view name) {
  std::function<void()> action;
  {
    auto& p = detail::points();
    std::lock_guard lock(p.mutex);
    auto it = p.armed.find(name);
    if (it == p.armed.end()) return;
    action = it->second;
  }
  action();
}
// True when the point's action refused: the caller then fails as it would on an I/O error.
inline bool refused(std::string_view name) {
  try {
    hit(name);
  } catch (const Refusal&) {
    return true;
  }
  return false;
}
#else
inline void hit(std::string_view) {}
inline bool refused(std::string_view) { return false; }
#endif

}  // namespace fault
