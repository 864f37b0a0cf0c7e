#pragma once
// The page's two agent-link commands over the host.
#include <cstdint>
#include <string>

#include "desktop/app.h"
#include "native/mcp/format.h"

namespace mcp {

class Host;

// Answers the launch description or rejects with "mcp_unavailable".
void mcp_open(Host& host, desktop::Invoke& invoke, const std::string& id, std::uint16_t minutes, desktop::Channel events);
// Answers true or false; a probe answers when its round trip ends.
void mcp_control(Host& host, desktop::Invoke& invoke, const std::string& id, const Control& command);

}  // namespace mcp
