#pragma once
// The agent host: the open agent links of this process behind one mutex.
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace mcp {

struct Link {
  virtual ~Link() = default;
  // Ends the link and every call still waiting on it.
  virtual void stop() = 0;
};

struct Host {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Link>> links;
};

// Takes every link out of the host and stops it.
void close_all(Host& host);

}  // namespace mcp
