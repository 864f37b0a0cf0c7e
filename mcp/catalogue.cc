/*
 * Builds the JSON list of tools offered to an MCP client, each with an input schema and behaviour
 * hints. tool_catalogue defines the shared parameter schemas once and hands them to push_tool,
 * which wraps them into a complete entry and appends it. Reading tools come first, and changing
 * tools follow only when writing is allowed. The limits are only declared here; nothing in this
 * code enforces them on a call.
 */
#include "mcp/catalogue.h"

namespace mcp {

using nlohmann::json;

// Appends to list, which must be an array or null. read_only sets both the read-only and the
// idempotent hint, so changing tools are declared unsafe to repeat: appending twice adds the text
// twice.
void push_tool(json& list, std::string name, std::string description, json schemas, std::vector<std::string> required,
               bool read_only) {
  json input = {{"type", "object"},
                {"properties", schemas.is_null() ? json::object() : std::move(schemas)},
                {"required", json(required)},  // [] when nothing is required
                {"additionalProperties", false}};
  // Must be computed before name is moved into the entry below. Replace alone takes existing text
  // away; create and append only add.
  bool destructive = name == "quillfen_replace";
  list.push_back({{"name", std::move(name)},
                  {"description", std::move(description)},
                  {"inputSchema", std::move(input)},
                  {"annotations",
                   {{"readOnlyHint", read_only},
                    {"destructiveHint", destructive},
                    {"idempotentHint", read_only},
                    {"openWorldHint", false}}}});
}

json tool_catalogue(bool writable) {
  // The minimum length of 1 also applies to the replacement text, so the schema does not let a
  // fragment be replaced with nothing.
  auto text = [] { return json{{"type", "string"}, {"minLength", 1}, {"maxLength", 65536}}; };
  const json path = {{"type", "string"},
                     {"minLength", 1},
                     {"maxLength", 1600},
                     {"description", "Exact case-sensitive Markdown path relative to the project, using /."}};
  // Optional when reading, but listed as required by append and replace, which ties those changes
  // to an earlier read.
  const json version = {
      {"type", "string"}, {"format", "uuid"}, {"description", "Version from the most recent quillfen_read."}};
  const json query = {{"type", "string"}, {"minLength", 1}, {"maxLength", 512}};
  const json page_offset = {{"type", "integer"}, {"minimum", 0}, {"maximum", 100000}, {"default", 0}};
  const json page_limit = {{"type", "integer"}, {"minimum", 1}, {"maximum", 50}, {"default", 20}};
  // Counted in UTF-16 code units, not bytes. At the default limit of 65536, reaching the largest
  // offset of 4194304 takes 64 full reads.
  const json read_offset = {{"type", "integer"}, {"minimum", 0}, {"maximum", 4194304}, {"default", 0}};
  const json read_limit = {{"type", "integer"}, {"minimum", 1}, {"maximum", 65536}, {"default", 65536}};

  json list = json::array();
  push_tool(list, "quillfen_status", "Check the live connection, scope, write policy and expiry.", json::object(), {},
            true);
  push_tool(list, "quillfen_list", "List accessible Markdown paths with pagination. Includes prompts and SKILL.md.",
            {{"offset", page_offset}, {"limit", page_limit}}, {}, true);
  push_tool(list, "quillfen_search",
            "Search accessible notes locally. Use quoted phrases, AND, OR, -exclusions, #tags, file:, path:, heading:, "
            "body:, link:, is:todo or is:done.",
            {{"query", query}, {"offset", page_offset}, {"limit", page_limit}}, {"query"}, true);
  push_tool(list, "quillfen_read",
            "Read Markdown and an opaque version. Offset and limit are UTF-16 code units. Continue at nextOffset with "
            "the same version if present.",
            {{"path", path}, {"offset", read_offset}, {"limit", read_limit}, {"version", version}}, {"path"}, true);
  // A tool that changes files must be added below this return, or read-only connections would be
  // offered it.
  if (!writable) return list;
  push_tool(list, "quillfen_create",
            "Create a new Markdown file in an authorized folder. Existing files are never overwritten.",
            {{"path", path}, {"text", text()}}, {"path", "text"}, false);
  push_tool(list, "quillfen_append",
            "Append exact text, including any needed line breaks. Requires a current version and may require review.",
            {{"path", path}, {"version", version}, {"text", text()}}, {"path", "version", "text"}, false);
  push_tool(list, "quillfen_replace",
            "Replace one unique exact fragment with nonempty text. Requires a current version and may require review. "
            "Linked tasks are protected.",
            {{"path", path}, {"version", version}, {"before", text()}, {"text", text()}},
            {"path", "version", "before", "text"}, false);
  return list;
}

}  // namespace mcp
