#include "native/mcp/host.h"

namespace mcp {

void close_all(Host& host) {
  std::map<std::string, std::shared_ptr<Link>> links;
  {
    std::lock_guard lock(host.mutex);
    links.swap(host.links);
  }
  // Stopped outside the map's lock: a link's own task takes that lock when it ends.
  for (auto& [id, link] : links) link->stop();
}

}  // namespace mcp
