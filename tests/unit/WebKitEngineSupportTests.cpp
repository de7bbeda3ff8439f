// The engine adapter's pure rules: address translation at the engine boundary, request filters, byte ranges,
// paths inside a mapped folder and the browser-argument switches.
#include <gtest/gtest.h>

#include "platform/gtk/WebKitEngineSupport.h"
#include "platform/gtk/WebKitServingRules.h"

namespace Lanternfold::EngineSupport {
namespace {

TEST(WebKitEngineSupport, AddressesTranslateBothWaysAtTheBoundary) {
  const std::vector<std::string> Mapped = {"web.server"};
  struct TCase {
    const char* Host;
    const char* Engine;
  };
  const TCase Translated[] = {
      {"file:///index.html", "lanternfold://app/index.html"},
      {"file:///sub/my%20page.html?x=1#top", "lanternfold://app/sub/my%20page.html?x=1#top"},
      {"file:///", "lanternfold://app/"},
      {"https://web.server/a/b.png", "lanternfold-folder://web.server/a/b.png"},
      {"https://web.server/", "lanternfold-folder://web.server/"},
  };
  for (const TCase& Case : Translated) {
    EXPECT_EQ(ToEngineAddress(Case.Host, Mapped), Case.Engine) << Case.Host;
    EXPECT_EQ(ToHostAddress(Case.Engine), Case.Host) << Case.Engine;
  }
  // One way only: other spellings of the same addresses come back in their usual form.
  EXPECT_EQ(ToEngineAddress("FILE:///Index.html", Mapped), "lanternfold://app/Index.html");
  EXPECT_EQ(ToEngineAddress("file://localhost/x.js", Mapped), "lanternfold://app/x.js");
  EXPECT_EQ(ToEngineAddress("HTTPS://WEB.Server", Mapped), "lanternfold-folder://web.server/");
  EXPECT_EQ(ToEngineAddress("https://web.server?q=1", Mapped), "lanternfold-folder://web.server/?q=1");

  // Addresses that are neither packaged files nor a mapped host pass unchanged, both ways.
  for (const char* Other : {"https://web.server.example/a", "https://example.org/", "http://web.server/a",
                            "https://web.server:8443/a", "file://server/share/a", "about:blank", "",
                            "lanternfold://other/x", "data:text/plain,hi"}) {
    // A match needs https, the default port and exactly a mapped host; http, another port, a
    // longer host name, a file address with a host and other lanternfold hosts all pass unchanged.
    EXPECT_EQ(ToEngineAddress(Other, Mapped), Other) << Other;
    EXPECT_EQ(ToHostAddress(Other), Other) << Other;
  }
  // Without a mapping, https addresses stay as they are.
  EXPECT_EQ(ToEngineAddress("https://web.server/a", {}), "https://web.server/a");
}

TEST(WebKitEngineSupport, FiltersMatchWithWildcardsIgnoringCase) {
  struct TCase {
    const char* Pattern;
    const char* Uri;
    bool Matches;
  };
  // Case is ignored on both sides, and * matches any run, including an empty one. The whole
  // address must match, so .css.map fails *.css, and an empty pattern matches only an empty
  // address.
  const TCase Cases[] = {
      {"file:///*", "file:///index.html", true},
      {"file:///*", "file:///", true},
      {"file:///*", "https://web.server/index.html", false},
      {"file:///*", "file://", false},
      {"FILE:///*", "file:///x", true},
      {"file:///*.css", "file:///a/b.css", true},
      {"file:///*.css", "file:///a.css.map", false},
      {"file:///a*b*c", "file:///aXXbYYc", true},
      {"file:///a*b*c", "file:///aXXbYY", false},
      {"*", "", true},
      {"", "", true},
      {"", "x", false},
      {"https://web.server/*", "https://web.server/a", true},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(MatchesFilter(Case.Pattern, Case.Uri), Case.Matches) << Case.Pattern << " ~ " << Case.Uri;
}

TEST(WebKitEngineSupport, ByteRangesFollowHttpRules) {
  struct TCase {
    const char* Header;
    uint64_t Size;
    bool Partial, Unsatisfiable;
    uint64_t Offset, Length;
  };
  // Following the rows: an end past the size is clipped (95-200 of 100 gives 5 bytes at 95), and a
  // suffix of 10 gives offset 90. A suffix longer than the file gives the whole file, still
  // partial. A start at or past the size, -0, or any range on an empty file is unsatisfiable.
  const TCase Cases[] = {
      {"", 100, false, false, 0, 100},
      {"bytes=0-9", 100, true, false, 0, 10},
      {"bytes=90-", 100, true, false, 90, 10},
      {"bytes=95-200", 100, true, false, 95, 5},
      {"bytes=-10", 100, true, false, 90, 10},
      {"bytes=-500", 100, true, false, 0, 100},
      {"BYTES= 1-2 ", 100, true, false, 1, 2},
      {"bytes=100-", 100, false, true, 0, 0},
      {"bytes=-0", 100, false, true, 0, 0},
      {"bytes=0-", 0, false, true, 0, 0},
      // Served whole: reversed, several ranges, another unit, nonsense, numbers too large to be meant.
      {"bytes=5-1", 100, false, false, 0, 100},
      {"bytes=0-1,5-6", 100, false, false, 0, 100},
      {"items=0-1", 100, false, false, 0, 100},
      {"bytes=abc", 100, false, false, 0, 100},
      {"bytes=1-x", 100, false, false, 0, 100},
      {"bytes=99999999999999999999-", 100, false, false, 0, 100},
  };
  for (const TCase& Case : Cases) {
    const TByteRange Range = ParseByteRange(Case.Header, Case.Size);
    EXPECT_EQ(Range.Partial, Case.Partial) << Case.Header;
    EXPECT_EQ(Range.Unsatisfiable, Case.Unsatisfiable) << Case.Header;
    // Offset and Length are compared only for satisfiable ranges.
    if (!Case.Unsatisfiable) {
      EXPECT_EQ(Range.Offset, Case.Offset) << Case.Header;
      EXPECT_EQ(Range.Length, Case.Length) << Case.Header;
    }
  }
}

TEST(WebKitEngineSupport, FolderPathsNeverLeaveTheFolder) {
  struct TCase {
    const char* Encoded;
    const char* Relative;
  };
  // Query and fragment are cut off, and percent-escapes are decoded before dot segments are
  // resolved, so encoded dots and slashes are handled too. A .. at the top is dropped instead of
  // climbing, and leading, doubled and "." segments collapse.
  const TCase Cases[] = {
      {"a/b.txt", "a/b.txt"},
      {"/a//./b.txt", "a/b.txt"},
      {"my%20file.txt", "my file.txt"},
      {"a.txt?x=1#y", "a.txt"},
      {"../outside.txt", "outside.txt"},
      {"..%2foutside.txt", "outside.txt"},
      {"%2e%2e/%2E%2E/x", "x"},
      {"a/b/../../../../etc/passwd", "etc/passwd"},
      {"a/..", ""},
      {"", ""},
  };
  for (const TCase& Case : Cases) {
    const auto Resolved = ResolveInsideFolder(Case.Encoded);
    ASSERT_TRUE(Resolved.has_value()) << Case.Encoded;
    EXPECT_EQ(*Resolved, Case.Relative) << Case.Encoded;
  }
  // An encoded NUL or a malformed escape gives no path at all.
  for (const char* Broken : {"a%00b", "a%2", "%", "%zz"}) EXPECT_FALSE(ResolveInsideFolder(Broken)) << Broken;
}

TEST(WebKitEngineSupport, OnlyTheApplicationsOwnOriginsMayReadAcrossOrigins) {
  const std::vector<std::string> Trusted = {"lanternfold://app/", "lanternfold-folder://web.server/",
                                            "https://example.com:8443/"};
  struct TCase {
    const char* Origin;
    const char* Allowed; // the Access-Control-Allow-Origin value, or "" for none
  };
  // An origin is allowed only when it equals a trusted entry without its trailing slash, scheme,
  // host and port alike; the answer then echoes it. Anything else gets no header.
  const TCase Cases[] = {
      {"lanternfold://app", "lanternfold://app"},
      {"lanternfold-folder://web.server", "lanternfold-folder://web.server"},
      {"https://example.com:8443", "https://example.com:8443"},
      {"https://example.com", ""}, // another port is another origin
      {"https://evil.example", ""},
      {"lanternfold://app.evil", ""},
      {"lanternfold-folder://other.host", ""},
      {"null", ""}, // sandboxed frames, data: documents
      {"", ""},
      {"lanternfold://app/index.html", ""}, // no origin: a path
      {"https://user@example.com:8443", ""},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(AllowedOrigin(Case.Origin, Trusted), Case.Allowed) << Case.Origin;
  EXPECT_EQ(AllowedOrigin("lanternfold://app", {}), "");
}

TEST(WebKitEngineSupport, BrowserArgumentsMapToEngineSwitches) {
  // An empty argument string leaves every switch at its default.
  const TEngineSwitches Defaults = ParseBrowserArguments("");
  EXPECT_EQ(Defaults.Autoplay, TAutoplayPolicy::Default);
  EXPECT_FALSE(Defaults.DisableWebSecurity);
  EXPECT_TRUE(Defaults.Languages.empty());
  EXPECT_TRUE(Defaults.Ignored.empty());

  const TEngineSwitches Built =
      ParseBrowserArguments("--autoplay-policy=no-user-gesture-required --disable-web-security --lang=de");
  EXPECT_EQ(Built.Autoplay, TAutoplayPolicy::NoUserGestureRequired);
  EXPECT_TRUE(Built.DisableWebSecurity);
  EXPECT_EQ(Built.Languages, std::vector<std::string>{"de"});
  EXPECT_TRUE(Built.Ignored.empty());

  const TEngineSwitches More = ParseBrowserArguments(
      "  --user-agent=\"My Agent 1.0\" --lang=de-DE,en --proxy-server=127.0.0.1:3128 "
      "--proxy-bypass-list=localhost;*.lan --mute-audio --disable-gpu --ignore-certificate-errors "
      "--allow-file-access-from-files --enable-features=Foo --autoplay-policy=bogus --proxy-server=http=a:1;https=b:2");
  EXPECT_EQ(More.UserAgent, "My Agent 1.0");
  EXPECT_EQ(More.Languages, (std::vector<std::string>{"de-DE", "en"}));
  EXPECT_EQ(More.ProxyServer, "http://127.0.0.1:3128");
  EXPECT_EQ(More.ProxyBypass, (std::vector<std::string>{"localhost", "*.lan"}));
  EXPECT_TRUE(More.MuteAudio);
  EXPECT_TRUE(More.DisableGpu);
  EXPECT_TRUE(More.IgnoreCertificateErrors);
  EXPECT_EQ(More.Autoplay, TAutoplayPolicy::Default);
  EXPECT_EQ(More.Ignored, (std::vector<std::string>{"--enable-features=Foo", "--autoplay-policy=bogus",
                                                     "--proxy-server=http=a:1;https=b:2"}));

  EXPECT_EQ(ParseBrowserArguments("--autoplay-policy=user-gesture-required").Autoplay,
            TAutoplayPolicy::UserGestureRequired);
  EXPECT_TRUE(ParseBrowserArguments("--no-proxy-server").NoProxy);
}

} // namespace
} // namespace Lanternfold::EngineSupport
