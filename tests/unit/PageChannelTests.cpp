// The page channel's rules that need no engine: which documents are the application's own, and the frames that
// carry messages and answers over a non-blocking socket.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/gtk/BridgeWire.h"
#include "platform/gtk/WebKitEngineSupport.h"

using namespace Lanternfold;
using namespace Lanternfold::EngineSupport;

TEST(PageChannel, TheApplicationsOwnOriginsAreDecidedByTheWholeOrigin) {
  const std::vector<std::string> Trusted = {"lanternfold://app/", "lanternfold-folder://web.server/",
                                            "https://app.example:8443/"};
  const struct {
    const char* Uri;
    bool Own;
  } Cases[] = {
      {"lanternfold://app/index.html", true},
      {"LANTERNFOLD://APP/sub/page.html?x#y", true},
      {"lanternfold-folder://web.server/a/b.html", true},
      {"https://app.example:8443/start", true},
      {"https://app.example/start", false},            // another port is another origin
      {"https://app.example:8443.evil.test/", false},  // a prefix of the host is no match
      {"https://app.example:8443@evil.test/", false},  // user information is not the host
      {"http://app.example:8443/", false},             // another scheme
      {"lanternfold-folder://other.host/x", false},
      {"https://web.server/index.html", false},        // the real site, not the mapped folder
      {"about:blank", false},
      {"blob:lanternfold://app/1234", false},
      {"data:text/html,<p>x</p>", false},
      {"", false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Uri);
    EXPECT_EQ(IsTrustedAddress(Case.Uri, Trusted), Case.Own);
  }
  EXPECT_EQ(OriginPrefix("https://Example.COM:443/path"), "https://example.com/");
  EXPECT_EQ(OriginPrefix("http://example.com:80"), "http://example.com/");
  EXPECT_EQ(UserScriptPattern("https://app.example:8443/"), "https://app.example/*");
  EXPECT_EQ(UserScriptPattern("lanternfold://app/"), "lanternfold://app/*");
}

namespace {
struct TSocketPair {
  int Fd[2] = {-1, -1};
  TSocketPair() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fd), 0);
    for (int F : Fd) ::fcntl(F, F_SETFL, ::fcntl(F, F_GETFL) | O_NONBLOCK);
  }
  ~TSocketPair() {
    for (int F : Fd)
      if (F >= 0) ::close(F);
  }
};

// Reads whatever the socket has now into Reader.
void Drain(int Fd, BridgeWire::TFrameReader& Reader) {
  char Buffer[4096];
  for (ssize_t N; (N = ::read(Fd, Buffer, sizeof Buffer)) > 0;) Reader.Append(Buffer, static_cast<size_t>(N));
}
} // namespace

TEST(PageChannel, FramesCrossANonBlockingSocketWholeAndInOrder) {
  TSocketPair Pair;
  BridgeWire::TFrameWriter Writer;
  BridgeWire::TFrameReader Reader;
  // More than the socket buffer holds: the writer keeps what it could not write and the reader gets every frame
  // whole, in order, whatever pieces the bytes arrive in.
  const std::string Big(3 << 20, 'x');
  Writer.Push(BridgeWire::EncodeFrame(BridgeWire::TKind::Document, 7, "lanternfold://app/index.html"));
  Writer.Push(BridgeWire::EncodeFrame(BridgeWire::TKind::Messages, 7, Big));
  Writer.Push(BridgeWire::EncodeFrame(BridgeWire::TKind::DomReady, 0xFFFFFFFFFFull, ""));
  std::vector<BridgeWire::TFrame> Got;
  for (int Round = 0; Round < 10000 && (Writer.Pending() || Got.size() < 3); ++Round) {
    ASSERT_TRUE(Writer.Flush(Pair.Fd[0]));
    Drain(Pair.Fd[1], Reader);
    for (BridgeWire::TFrame Frame; Reader.Next(Frame);) Got.push_back(Frame);
  }
  ASSERT_EQ(Got.size(), 3u);
  EXPECT_EQ(Got[0].Kind, BridgeWire::TKind::Document);
  EXPECT_EQ(Got[0].Document, 7u);
  EXPECT_EQ(Got[0].Payload, "lanternfold://app/index.html");
  EXPECT_EQ(Got[1].Payload.size(), Big.size());
  EXPECT_EQ(Got[1].Payload, Big);
  EXPECT_EQ(Got[2].Kind, BridgeWire::TKind::DomReady);
  EXPECT_EQ(Got[2].Document, 0xFFFFFFFFFFull);
  EXPECT_TRUE(Got[2].Payload.empty());
  EXPECT_FALSE(Reader.Broken());
}

TEST(PageChannel, ABrokenPeerIsNoticed) {
  // A length that cannot be a frame ends the channel instead of waiting for 4 GB.
  BridgeWire::TFrameReader Reader;
  const char Huge[] = {'\xff', '\xff', '\xff', '\xff', 'M'};
  Reader.Append(Huge, sizeof Huge);
  BridgeWire::TFrame Frame;
  EXPECT_FALSE(Reader.Next(Frame));
  EXPECT_TRUE(Reader.Broken());
  // A peer that has gone: writing reports it (no SIGPIPE).
  TSocketPair Pair;
  ::close(Pair.Fd[1]);
  Pair.Fd[1] = -1;
  BridgeWire::TFrameWriter Writer;
  Writer.Push(BridgeWire::EncodeFrame(BridgeWire::TKind::Answers, 1, "[]"));
  EXPECT_FALSE(Writer.Flush(Pair.Fd[0]));
}
