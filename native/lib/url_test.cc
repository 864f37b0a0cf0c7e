#include "native/lib/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace shell {
namespace {

using namespace std::string_literals;

// What a browser's URL object reports for a parsed URL, component by component.
struct Parts {
  std::string href, scheme, username, password, hostname, port, pathname, search, hash;
};

struct Case {
  std::string input;
  std::optional<Parts> expected;  // nullopt: the input must be refused
};

constexpr std::nullopt_t kFails = std::nullopt;

// The browser-side view of a URL: an empty query or fragment reads as "", as an absent one does.
Parts parts_of(const Url& url) {
  auto prefixed = [](const char* mark, const std::optional<std::string>& v) {
    return v && !v->empty() ? mark + *v : std::string();
  };
  return {url.href(),
          url.scheme(),
          url.username(),
          url.password(),
          url.host().value_or(""),
          url.port() ? std::to_string(*url.port()) : "",
          url.path(),
          prefixed("?", url.query()),
          prefixed("#", url.fragment())};
}

// Expected values were produced once by a browser-grade URL implementation over these inputs.
const std::vector<Case> kCases = {
    {"https://example.com/a/b?c=d#e"s, Parts{"https://example.com/a/b?c=d#e", "https", "", "", "example.com", "", "/a/b", "?c=d", "#e"}},
    {"HTTP://EXAMPLE.COM"s, Parts{"http://example.com/", "http", "", "", "example.com", "", "/", "", ""}},
    {"HtTpS://Example.COM:443/Path"s, Parts{"https://example.com/Path", "https", "", "", "example.com", "", "/Path", "", ""}},
    {"http://example.com:80/"s, Parts{"http://example.com/", "http", "", "", "example.com", "", "/", "", ""}},
    {"http://example.com:0080/x"s, Parts{"http://example.com/x", "http", "", "", "example.com", "", "/x", "", ""}},
    {"http://example.com:8080"s, Parts{"http://example.com:8080/", "http", "", "", "example.com", "8080", "/", "", ""}},
    {"http://example.com:65535/"s, Parts{"http://example.com:65535/", "http", "", "", "example.com", "65535", "/", "", ""}},
    {"http://example.com:65536/"s, kFails},
    {"http://example.com:99999999999999999999/"s, kFails},
    {"http://example.com:/"s, Parts{"http://example.com/", "http", "", "", "example.com", "", "/", "", ""}},
    {"http://example.com:8a/"s, kFails},
    {"https://example.com:80/"s, Parts{"https://example.com:80/", "https", "", "", "example.com", "80", "/", "", ""}},
    {"ws://example.com:80/"s, Parts{"ws://example.com/", "ws", "", "", "example.com", "", "/", "", ""}},
    {"wss://example.com:443/x"s, Parts{"wss://example.com/x", "wss", "", "", "example.com", "", "/x", "", ""}},
    {"ftp://ftp.example.com:21/pub/"s, Parts{"ftp://ftp.example.com/pub/", "ftp", "", "", "ftp.example.com", "", "/pub/", "", ""}},
    {"ftp://user:pw@ftp.example.com/"s, Parts{"ftp://user:pw@ftp.example.com/", "ftp", "user", "pw", "ftp.example.com", "", "/", "", ""}},
    {"  \011 https://example.com/ \012 "s, Parts{"https://example.com/", "https", "", "", "example.com", "", "/", "", ""}},
    {"https://exa\011mple.com/a\012b\015"s, Parts{"https://example.com/ab", "https", "", "", "example.com", "", "/ab", "", ""}},
    {"\001https://example.com/\037"s, Parts{"https://example.com/", "https", "", "", "example.com", "", "/", "", ""}},
    {"http://пример.рф/"s, Parts{"http://xn--e1afmkfd.xn--p1ai/", "http", "", "", "xn--e1afmkfd.xn--p1ai", "", "/", "", ""}},
    {"http://ПРИМЕР.РФ/путь?ключ=значение#якорь"s, Parts{"http://xn--e1afmkfd.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C?%D0%BA%D0%BB%D1%8E%D1%87=%D0%B7%D0%BD%D0%B0%D1%87%D0%B5%D0%BD%D0%B8%D0%B5#%D1%8F%D0%BA%D0%BE%D1%80%D1%8C", "http", "", "", "xn--e1afmkfd.xn--p1ai", "", "/%D0%BF%D1%83%D1%82%D1%8C", "?%D0%BA%D0%BB%D1%8E%D1%87=%D0%B7%D0%BD%D0%B0%D1%87%D0%B5%D0%BD%D0%B8%D0%B5", "#%D1%8F%D0%BA%D0%BE%D1%80%D1%8C"}},
    {"http://xn--e1afmkfd.xn--p1ai/"s, Parts{"http://xn--e1afmkfd.xn--p1ai/", "http", "", "", "xn--e1afmkfd.xn--p1ai", "", "/", "", ""}},
    {"http://XN--ZCA.com/"s, Parts{"http://xn--zca.com/", "http", "", "", "xn--zca.com", "", "/", "", ""}},
    {"http://faß.de/"s, Parts{"http://xn--fa-hia.de/", "http", "", "", "xn--fa-hia.de", "", "/", "", ""}},
    {"http://Straße.example/"s, Parts{"http://xn--strae-oqa.example/", "http", "", "", "xn--strae-oqa.example", "", "/", "", ""}},
    {"http://☃.net/"s, Parts{"http://xn--n3h.net/", "http", "", "", "xn--n3h.net", "", "/", "", ""}},
    {"http://xn--/"s, kFails},
    {"http://ab--c.com/"s, Parts{"http://ab--c.com/", "http", "", "", "ab--c.com", "", "/", "", ""}},
    {"http://-leading.com/"s, Parts{"http://-leading.com/", "http", "", "", "-leading.com", "", "/", "", ""}},
    {"http://a..b/"s, Parts{"http://a..b/", "http", "", "", "a..b", "", "/", "", ""}},
    {"http://example.com./"s, Parts{"http://example.com./", "http", "", "", "example.com.", "", "/", "", ""}},
    {"http://exa%41mple.com/"s, Parts{"http://exaample.com/", "http", "", "", "exaample.com", "", "/", "", ""}},
    {"http://%65xample.com/"s, Parts{"http://example.com/", "http", "", "", "example.com", "", "/", "", ""}},
    {"http://a%2Fb/"s, kFails},
    {"http://a%20b/"s, kFails},
    {"http://a b/"s, kFails},
    {"http://a<b/"s, kFails},
    {"http://a^b/"s, kFails},
    {"http://a|b/"s, kFails},
    {"http://a_b*c/"s, Parts{"http://a_b*c/", "http", "", "", "a_b*c", "", "/", "", ""}},
    {"http://192.168.0.1/"s, Parts{"http://192.168.0.1/", "http", "", "", "192.168.0.1", "", "/", "", ""}},
    {"http://0xC0.0xA8.0.1/"s, Parts{"http://192.168.0.1/", "http", "", "", "192.168.0.1", "", "/", "", ""}},
    {"http://0300.0250.0.1/"s, Parts{"http://192.168.0.1/", "http", "", "", "192.168.0.1", "", "/", "", ""}},
    {"http://3232235521/"s, Parts{"http://192.168.0.1/", "http", "", "", "192.168.0.1", "", "/", "", ""}},
    {"http://192.168.1/"s, Parts{"http://192.168.0.1/", "http", "", "", "192.168.0.1", "", "/", "", ""}},
    {"http://192.11010305/"s, Parts{"http://192.168.1.1/", "http", "", "", "192.168.1.1", "", "/", "", ""}},
    {"http://0x7f.1/"s, Parts{"http://127.0.0.1/", "http", "", "", "127.0.0.1", "", "/", "", ""}},
    {"http://256.0.0.1/"s, kFails},
    {"http://1.2.3.4.5/"s, kFails},
    {"http://1.2.3.4./"s, Parts{"http://1.2.3.4/", "http", "", "", "1.2.3.4", "", "/", "", ""}},
    {"http://4294967295/"s, Parts{"http://255.255.255.255/", "http", "", "", "255.255.255.255", "", "/", "", ""}},
    {"http://4294967296/"s, kFails},
    {"http://0x/"s, Parts{"http://0.0.0.0/", "http", "", "", "0.0.0.0", "", "/", "", ""}},
    {"http://1.2.3.09/"s, kFails},
    {"http://foo.09/"s, kFails},
    {"http://foo.0x1/"s, kFails},
    {"http://[::1]/"s, Parts{"http://[::1]/", "http", "", "", "[::1]", "", "/", "", ""}},
    {"http://[0:0:0:0:0:0:0:1]:8080/"s, Parts{"http://[::1]:8080/", "http", "", "", "[::1]", "8080", "/", "", ""}},
    {"http://[2001:DB8:0:0:1:0:0:1]/"s, Parts{"http://[2001:db8::1:0:0:1]/", "http", "", "", "[2001:db8::1:0:0:1]", "", "/", "", ""}},
    {"http://[2001:db8::0:0:1]/"s, Parts{"http://[2001:db8::1]/", "http", "", "", "[2001:db8::1]", "", "/", "", ""}},
    {"http://[::ffff:192.168.0.1]/"s, Parts{"http://[::ffff:c0a8:1]/", "http", "", "", "[::ffff:c0a8:1]", "", "/", "", ""}},
    {"http://[1:0:0:2:0:0:0:3]/"s, Parts{"http://[1:0:0:2::3]/", "http", "", "", "[1:0:0:2::3]", "", "/", "", ""}},
    {"http://[::1/"s, kFails},
    {"http://[1:2:3:4:5:6:7:8:9]/"s, kFails},
    {"http://[::1.2.3]/"s, kFails},
    {"http://[g::1]/"s, kFails},
    {"http://example.com/a/./b/../c"s, Parts{"http://example.com/a/c", "http", "", "", "example.com", "", "/a/c", "", ""}},
    {"http://example.com/a/b/../../../c"s, Parts{"http://example.com/c", "http", "", "", "example.com", "", "/c", "", ""}},
    {"http://example.com/%2e/a/%2E%2e/b"s, Parts{"http://example.com/b", "http", "", "", "example.com", "", "/b", "", ""}},
    {"http://example.com/a/.."s, Parts{"http://example.com/", "http", "", "", "example.com", "", "/", "", ""}},
    {"http://example.com/a/."s, Parts{"http://example.com/a/", "http", "", "", "example.com", "", "/a/", "", ""}},
    {"http://example.com/a b/c\"d<e>f`g{h}i^j|k"s, Parts{"http://example.com/a%20b/c%22d%3Ce%3Ef%60g%7Bh%7Di^j|k", "http", "", "", "example.com", "", "/a%20b/c%22d%3Ce%3Ef%60g%7Bh%7Di^j|k", "", ""}},
    {"http://example.com/%zz/%41"s, Parts{"http://example.com/%zz/%41", "http", "", "", "example.com", "", "/%zz/%41", "", ""}},
    {"http://example.com/ü/€?ü=€#ü"s, Parts{"http://example.com/%C3%BC/%E2%82%AC?%C3%BC=%E2%82%AC#%C3%BC", "http", "", "", "example.com", "", "/%C3%BC/%E2%82%AC", "?%C3%BC=%E2%82%AC", "#%C3%BC"}},
    {"http://example.com/?q=a b'c\"d<e>#f g`h"s, Parts{"http://example.com/?q=a%20b%27c%22d%3Ce%3E#f%20g%60h", "http", "", "", "example.com", "", "/", "?q=a%20b%27c%22d%3Ce%3E", "#f%20g%60h"}},
    {"foo://example.com/?q='x'"s, Parts{"foo://example.com/?q='x'", "foo", "", "", "example.com", "", "/", "?q='x'", ""}},
    {"http://example.com/?"s, Parts{"http://example.com/?", "http", "", "", "example.com", "", "/", "", ""}},
    {"http://example.com/#"s, Parts{"http://example.com/#", "http", "", "", "example.com", "", "/", "", ""}},
    {"http:\\\\example.com\\a\\b"s, Parts{"http://example.com/a/b", "http", "", "", "example.com", "", "/a/b", "", ""}},
    {"http:example.com/x"s, Parts{"http://example.com/x", "http", "", "", "example.com", "", "/x", "", ""}},
    {"http:/example.com/x"s, Parts{"http://example.com/x", "http", "", "", "example.com", "", "/x", "", ""}},
    {"http:///example.com/x"s, Parts{"http://example.com/x", "http", "", "", "example.com", "", "/x", "", ""}},
    {"https://user@example.com/"s, Parts{"https://user@example.com/", "https", "user", "", "example.com", "", "/", "", ""}},
    {"https://user:pass@example.com/"s, Parts{"https://user:pass@example.com/", "https", "user", "pass", "example.com", "", "/", "", ""}},
    {"https://:pass@example.com/"s, Parts{"https://:pass@example.com/", "https", "", "pass", "example.com", "", "/", "", ""}},
    {"https://@example.com/"s, Parts{"https://example.com/", "https", "", "", "example.com", "", "/", "", ""}},
    {"https://a@b@example.com/"s, Parts{"https://a%40b@example.com/", "https", "a%40b", "", "example.com", "", "/", "", ""}},
    {"https://us er:p@ss:w@example.com/"s, Parts{"https://us%20er:p%40ss%3Aw@example.com/", "https", "us%20er", "p%40ss%3Aw", "example.com", "", "/", "", ""}},
    {"https://ü:€@example.com/"s, Parts{"https://%C3%BC:%E2%82%AC@example.com/", "https", "%C3%BC", "%E2%82%AC", "example.com", "", "/", "", ""}},
    {"https://user:@example.com/"s, Parts{"https://user@example.com/", "https", "user", "", "example.com", "", "/", "", ""}},
    {"mailto:someone@example.com"s, Parts{"mailto:someone@example.com", "mailto", "", "", "", "", "someone@example.com", "", ""}},
    {"MAILTO:Someone@Example.COM?subject=Hi There"s, Parts{"mailto:Someone@Example.COM?subject=Hi%20There", "mailto", "", "", "", "", "Someone@Example.COM", "?subject=Hi%20There", ""}},
    {"file:///C:/Users/x.txt"s, Parts{"file:///C:/Users/x.txt", "file", "", "", "", "", "/C:/Users/x.txt", "", ""}},
    {"file:///home/user/a%20b.txt"s, Parts{"file:///home/user/a%20b.txt", "file", "", "", "", "", "/home/user/a%20b.txt", "", ""}},
    {"file://localhost/etc/passwd"s, Parts{"file:///etc/passwd", "file", "", "", "", "", "/etc/passwd", "", ""}},
    {"file://server/share/x"s, Parts{"file://server/share/x", "file", "", "", "server", "", "/share/x", "", ""}},
    {"file:c|/x"s, Parts{"file:///c:/x", "file", "", "", "", "", "/c:/x", "", ""}},
    {"file://C|/x"s, Parts{"file:///C:/x", "file", "", "", "", "", "/C:/x", "", ""}},
    {"file:///a/../../b"s, Parts{"file:///b", "file", "", "", "", "", "/b", "", ""}},
    {"file:///C:/../x"s, Parts{"file:///C:/x", "file", "", "", "", "", "/C:/x", "", ""}},
    {"javascript:alert(1)"s, Parts{"javascript:alert(1)", "javascript", "", "", "", "", "alert(1)", "", ""}},
    {"JavaScript:alert('x y')"s, Parts{"javascript:alert('x y')", "javascript", "", "", "", "", "alert('x y')", "", ""}},
    {"data:text/plain,hello world"s, Parts{"data:text/plain,hello world", "data", "", "", "", "", "text/plain,hello world", "", ""}},
    {"foo://user:pw@host:99/p/../q?x#y"s, Parts{"foo://user:pw@host:99/q?x#y", "foo", "user", "pw", "host", "99", "/q", "?x", "#y"}},
    {"foo://HOST/"s, Parts{"foo://HOST/", "foo", "", "", "HOST", "", "/", "", ""}},
    {"foo://h%C3%BCst/ a"s, Parts{"foo://h%C3%BCst/%20a", "foo", "", "", "h%C3%BCst", "", "/%20a", "", ""}},
    {"foo://ü/"s, Parts{"foo://%C3%BC/", "foo", "", "", "%C3%BC", "", "/", "", ""}},
    {"foo:///x/./y"s, Parts{"foo:///x/y", "foo", "", "", "", "", "/x/y", "", ""}},
    {"foo:/a/../b"s, Parts{"foo:/b", "foo", "", "", "", "", "/b", "", ""}},
    {"foo:a/b/../c"s, Parts{"foo:a/b/../c", "foo", "", "", "", "", "a/b/../c", "", ""}},
    {"foo://a b/"s, kFails},
    {"web+x:TEXT"s, Parts{"web+x:TEXT", "web+x", "", "", "", "", "TEXT", "", ""}},
    {"a1+-.z:x"s, Parts{"a1+-.z:x", "a1+-.z", "", "", "", "", "x", "", ""}},
    {"1http://example.com/"s, kFails},
    {"http//example.com/"s, kFails},
    {"example.com"s, kFails},
    {""s, kFails},
    {"   "s, kFails},
    {"http://"s, kFails},
    {"http:///"s, kFails},
    {"https://user@/"s, kFails},
    {"http://exa#mple.com/"s, Parts{"http://exa/#mple.com/", "http", "", "", "exa", "", "/", "", "#mple.com/"}},
    {"http://ex%00ample.com/"s, kFails},
    {"http://ex%ample.com/"s, kFails},
    {"http://\000/"s, kFails},
    {"http://example.com/\000x"s, Parts{"http://example.com/%00x", "http", "", "", "example.com", "", "/%00x", "", ""}},
    {"mailto:a\000b c"s, Parts{"mailto:a%00b c", "mailto", "", "", "", "", "a%00b c", "", ""}},
    {"http://example.com/path#frag ment`<>"s, Parts{"http://example.com/path#frag%20ment%60%3C%3E", "http", "", "", "example.com", "", "/path", "", "#frag%20ment%60%3C%3E"}},
};

TEST(ParseUrl, MatchesTheReferenceTable) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    auto url = parse_url(c.input);
    if (!c.expected) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value()) << url.error();
    auto got = parts_of(*url);
    const auto& want = *c.expected;
    EXPECT_EQ(got.href, want.href);
    EXPECT_EQ(got.scheme, want.scheme);
    EXPECT_EQ(got.username, want.username);
    EXPECT_EQ(got.password, want.password);
    EXPECT_EQ(got.hostname, want.hostname);
    EXPECT_EQ(got.port, want.port);
    EXPECT_EQ(got.pathname, want.pathname);
    EXPECT_EQ(got.search, want.search);
    EXPECT_EQ(got.hash, want.hash);
  }
}

// The distinctions the browser-side view folds together.
TEST(ParseUrl, TellsAbsentFromEmpty) {
  auto mail = parse_url("mailto:a@b.c");
  ASSERT_TRUE(mail);
  EXPECT_FALSE(mail->host().has_value());
  EXPECT_FALSE(mail->query().has_value());

  auto file = parse_url("file:///x");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->host().has_value());
  EXPECT_EQ(*file->host(), "");

  auto marks = parse_url("https://a.b/?#");
  ASSERT_TRUE(marks);
  EXPECT_EQ(marks->query(), std::optional<std::string>(""));
  EXPECT_EQ(marks->fragment(), std::optional<std::string>(""));
  auto plain = parse_url("https://a.b/");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->query().has_value());
  EXPECT_FALSE(plain->fragment().has_value());
}

// Stricter than the reference table's implementation, as current UTS #46 processing is: an
// "xn--" label must be Punycode that decodes to non-ASCII text and encodes back to itself, and
// in a name with a right-to-left label every label must pass the Bidi rule.
TEST(ParseUrl, RefusesDomainsThatFailUts46Validation) {
  for (const char* input : {"http://xn--abc-/", "http://xn--a-.com/", "http://1.\u0627/"}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(parse_url(input));
  }
  auto rtl = parse_url("http://a.\u0627/");
  ASSERT_TRUE(rtl) << rtl.error();
  EXPECT_EQ(rtl->href(), "http://a.xn--mgb/");
}

// Bytes that are not UTF-8 read as U+FFFD, as they would after a text decoder.
TEST(ParseUrl, InvalidUtf8ReadsAsReplacementCharacter) {
  auto path = parse_url("https://a.b/x\xFFy?\xC3#\xE2\x82");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->href(), "https://a.b/x%EF%BF%BDy?%EF%BF%BD#%EF%BF%BD");
  EXPECT_FALSE(parse_url("https://ex\xFF" "ample.com/"));
}

TEST(ExternalTarget, AcceptsOnlyHttpLinksWithAHostAndNoCredentials) {
  struct Row {
    const char* input;
    const char* expected;  // nullptr: refused with "invalid_url"
  };
  const Row rows[] = {
      {"https://example.com/a/b?q=1&r=%20#frag", "https://example.com/a/b?q=1&r=%20#frag"},
      {"HTTP://EXAMPLE.COM", "http://example.com/"},
      {"  https://Пример.рф:443/a/../b ", "https://xn--e1afmkfd.xn--p1ai/b"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x"},
      {"https://@example.com/", "https://example.com/"},
      {"mailto:someone@example.com", nullptr},
      {"file:///etc/passwd", nullptr},
      {"ftp://ftp.example.com/", nullptr},
      {"javascript:alert(1)", nullptr},
      {"ws://example.com/", nullptr},
      {"https://user@example.com/", nullptr},
      {"https://:secret@example.com/", nullptr},
      {"https://user:secret@example.com/", nullptr},
      {"example.com", nullptr},
      {"https://", nullptr},
      {"", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto target = external_target(row.input);
    if (row.expected) {
      ASSERT_TRUE(target.has_value()) << target.error();
      EXPECT_EQ(*target, row.expected);
    } else {
      ASSERT_FALSE(target.has_value()) << *target;
      EXPECT_EQ(target.error(), "invalid_url");
    }
  }
}

}  // namespace
}  // namespace shell
