#pragma once
// The agent tools the bridge announces and checks tool calls against. It only announces: the
// application behind the link checks every argument again and carries the tools out.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace mcp {

// Tools 1 to 4 (read), then 5 to 7 (write) only when writable; built afresh on every call.
nlohmann::json tool_catalogue(bool writable);

// Appends one tool record: its input schema from the argument schemas and required names, its
// annotations from read_only.
void push_tool(nlohmann::json& list, std::string name, std::string description, nlohmann::json schemas,
               std::vector<std::string> required, bool read_only);

}  // namespace mcp
