/*
 * Tests the asset table, request path resolution and the page's content security policy. Fixture
 * compresses plain text into entries as the embedded table would hold them, and the asset tests
 * read them back through AssetTable or serve_asset. The policy test needs no fixture and works on
 * Context and Csp directly.
 */
#include "desktop/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/context.h"

namespace desktop {
namespace {

std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  // `size` went in as the capacity and came back as the bytes written. The unused tail must go,
  // because brotli_decompress rejects input left after the stream.
  out.resize(size);
  return out;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// `entries` holds views into `files`, so a fixture must outlive any table built from it.
struct Fixture {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  std::vector<AssetEntry> entries;
  explicit Fixture(Files contents) {
    for (auto& [path, text] : contents) files.emplace_back(path, compress(text));
    // A second loop, because growing `files` moves its strings, and a short string's characters
    // can move with it, leaving earlier views dangling.
    for (auto& [path, data] : files) entries.push_back({path, data});
  }
};

TEST(Assets, ServingOrder) {
  Fixture f(Files{{"/index.html", "root"},
             {"/theme.js", "theme"},
             {"/assets/app-AbC_-123.js", "app"},
             {"/guide.html", "guide"},
             {"/docs/index.html", "docs"},
             {"/with space.txt", "spaced"}});
  AssetTable table(f.entries);
  struct Case {
    std::string request, path, body, mime;
  };
  // Covers each candidate in order, then the fallback: unknown routes, wrong case and missing
  // scripts all get the root page. In "/%74heme.js", 0x74 is 7 * 16 + 4 = 116, the letter "t".
  const Case cases[] = {
      {"/", "/index.html", "root", "text/html"},
      {"", "/index.html", "root", "text/html"},
      {"/theme.js", "/theme.js", "theme", "text/javascript"},
      {"/theme.js/", "/theme.js", "theme", "text/javascript"},
      {"/assets/app-AbC_-123.js", "/assets/app-AbC_-123.js", "app", "text/javascript"},
      {"/guide", "/guide.html", "guide", "text/html"},
      {"/docs", "/docs/index.html", "docs", "text/html"},
      {"/docs/", "/docs/index.html", "docs", "text/html"},
      {"/with%20space.txt", "/with space.txt", "spaced", "text/plain"},
      {"/%74heme.js", "/theme.js", "theme", "text/javascript"},
      {"/project/1234/page", "/index.html", "root", "text/html"},
      {"/Theme.js", "/index.html", "root", "text/html"},
      {"/assets/missing.js", "/index.html", "root", "text/html"},
      {"//", "/index.html", "root", "text/html"},
  };
  for (const auto& c : cases) {
    auto served = serve_asset(table, c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->path, c.path) << c.request;
    EXPECT_EQ(served->body, c.body) << c.request;
    EXPECT_EQ(served->mime, c.mime) << c.request;
  }
}

TEST(Assets, MissingRootFailsAndBrokenStreamCountsAsMissing) {
  std::vector<std::uint8_t> garbage{1, 2, 3, 4, 5};
  Fixture f(Files{{"/theme.js", "theme"}});
  // Added straight to the entries to bypass compress, so the path is found but its stream does not
  // decode.
  f.entries.push_back({"/broken.js", garbage});
  AssetTable table(f.entries);
  EXPECT_FALSE(serve_asset(table, "/"));
  // Fails only because this table has no "/index.html"; with one, the broken file would be
  // answered by the root page.
  EXPECT_FALSE(serve_asset(table, "/broken.js"));
  EXPECT_FALSE(table.get("/broken.js"));
  EXPECT_EQ(table.get("/theme.js"), "theme");
}

TEST(Assets, LargeFileRoundTrips) {
  std::string big;
  // Each number adds at least two bytes, so the text exceeds 200,000 bytes and the 64 KiB output
  // buffer has to be refilled several times.
  for (long i = 0; i < 100000; ++i) big += std::to_string(i * 7919 % 1000003) + ",";
  Fixture f(Files{{"/index.html", big}});
  AssetTable table(f.entries);
  EXPECT_EQ(table.get("/index.html"), big);
}

TEST(Csp, PageHashesAndSocketWidening) {
  const std::string stored =
      "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; script-src 'self'; object-src 'none'";
  Context context;
  context.csp = Csp::parse(stored);
  EXPECT_EQ(context.csp->str(), stored);
  context.script_hashes = {"'sha256-a'", "'sha256-b'"};
  context.page_hashes["/index.html"] = {"'sha256-page'"};
  // Shared script hashes come first, then those of the page itself; the other directives stay
  // unchanged.
  EXPECT_EQ(context.page_csp("/index.html"),
            "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; script-src 'self' 'sha256-a' "
            "'sha256-b' 'sha256-page'; object-src 'none'");
  EXPECT_EQ(context.page_csp("/other.html"),
            "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; script-src 'self' 'sha256-a' "
            "'sha256-b'; object-src 'none'");
  Csp without = Csp::parse("default-src 'self'");
  // Appending to a directive the policy lacks reports false and must not create it.
  EXPECT_FALSE(without.append("connect-src", "wss://x"));
  EXPECT_EQ(without.str(), "default-src 'self'");
}

}  // namespace
}  // namespace desktop
