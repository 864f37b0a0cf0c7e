/*
 * Forwards the page's two commands to `Host` and settles the invoke's resolver with the outcome,
 * directly for an open and through a callback for a control.
 */
#include "native/mcp/commands.h"

#include "native/mcp/host.h"

namespace mcp {

void mcp_open(Host& host, desktop::Invoke& invoke, const std::string& id, std::uint16_t minutes, desktop::Channel events) {
  auto config = host.open(id, minutes, [events](const json& event) { return events.send(event); });
  if (config) {
    invoke.resolver.resolve(std::move(*config));
  } else {
    invoke.resolver.reject(json(config.error()));
  }
}

void mcp_control(Host& host, desktop::Invoke& invoke, const std::string& id, const Control& command) {
  // The resolver is copied because a probe answers after this function has returned.
  host.control(id, command, [resolver = invoke.resolver](bool answer) { resolver.resolve(answer); });
}

}  // namespace mcp
