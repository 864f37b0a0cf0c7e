/*
 * Pins the tool catalogue to stored bytes and then checks its rules one by one: the order of the
 * tools, the closed input schemas and the annotation values. The golden comparison catches a
 * change of wording or layout, while the other tests show which rule it broke.
 */
#include "mcp/catalogue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace mcp {
namespace {

using nlohmann::json;

// A file that cannot be opened reads as empty text, so the comparison fails instead of throwing.
std::string golden(const char* name) {
  std::ifstream file(std::string(QUILLFEN_MCP_TESTDATA) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(Catalogue, GoldenBytesOfBothLists) {
  // dump() writes compact text with sorted keys and no final newline, so the stored files must end
  // without one too.
  EXPECT_EQ(tool_catalogue(false).dump(), golden("tools-read.json"));
  EXPECT_EQ(tool_catalogue(true).dump(), golden("tools-write.json"));
}

TEST(Catalogue, OrderAndShape) {
  auto names = [](const json& list) {
    std::vector<std::string> out;
    for (const auto& tool : list) out.push_back(tool["name"]);
    return out;
  };
  std::vector<std::string> read = {"quillfen_status", "quillfen_list", "quillfen_search", "quillfen_read"};
  EXPECT_EQ(names(tool_catalogue(false)), read);
  // Writable only appends: the four read tools keep their places and the three write tools follow
  // as 5 to 7.
  read.insert(read.end(), {"quillfen_create", "quillfen_append", "quillfen_replace"});
  EXPECT_EQ(names(tool_catalogue(true)), read);
  for (const auto& tool : tool_catalogue(true)) {
    EXPECT_EQ(tool.size(), 4u) << tool["name"];  // no title, outputSchema or icons
    EXPECT_EQ(tool["inputSchema"]["additionalProperties"], false) << tool["name"];
    EXPECT_EQ(tool["annotations"].size(), 4u) << tool["name"];
  }
}

TEST(PushTool, AnnotationsFollowReadOnlyAndTheReplaceName) {
  struct Case {
    const char* name;
    bool read_only;
    json want;
  } cases[] = {
      {"quillfen_read", true,
       {{"readOnlyHint", true}, {"destructiveHint", false}, {"idempotentHint", true}, {"openWorldHint", false}}},
      {"quillfen_create", false,
       {{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", false}, {"openWorldHint", false}}},
      {"quillfen_replace", false,
       {{"readOnlyHint", false}, {"destructiveHint", true}, {"idempotentHint", false}, {"openWorldHint", false}}},
  };
  for (const auto& c : cases) {
    json list = json::array();
    push_tool(list, c.name, "d", json::object(), {}, c.read_only);
    EXPECT_EQ(list[0]["annotations"], c.want) << c.name;
    // An empty required list must come out as [] and not as null.
    EXPECT_EQ(list[0]["inputSchema"]["required"], json::array()) << c.name;
  }
}

}  // namespace
}  // namespace mcp
