// The single-instance channel over the abstract socket: what slow or silent clients can hold, what stopping
// the listener ends, and what a listener of another user gets from a starting process.
#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Diagnostics.h"
#include "UStartUp.h"
#include "platform/headless/Headless.h"
#include "platform/posix/UnixInstanceChannel.h"

using namespace Lanternfold;
using TClock = std::chrono::steady_clock;

namespace {

struct TBringUpReceiver : IInstanceReceiver {
  std::atomic<int> Calls{0};
  int32_t InstanceMessageReceived(const TInstanceMessage& Message) override {
    ++Calls;
    return Message.Message == WM_USER_BRINGUP ? 1 : 0;
  }
};

std::string UniqueName(const char* What) { return std::string("{test-") + What + "-" + std::to_string(getpid()) + "}"; }

socklen_t AbstractAddress(const std::string& SocketName, sockaddr_un& Address) {
  std::memset(&Address, 0, sizeof Address);
  Address.sun_family = AF_UNIX;
  std::memcpy(Address.sun_path + 1, SocketName.data(), SocketName.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + SocketName.size());
}

// A plain connection to the listener, for a client that misbehaves.
int ConnectRaw(const std::string& SocketName) {
  sockaddr_un Address;
  const socklen_t Length = AbstractAddress(SocketName, Address);
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd >= 0 && ::connect(Fd, reinterpret_cast<sockaddr*>(&Address), Length) != 0) {
    ::close(Fd);
    return -1;
  }
  return Fd;
}

// A request header as the wire format has it (all 32-bit little endian).
std::vector<uint8_t> RequestHeader(uint32_t Message, uint32_t PayloadSize) {
  std::vector<uint8_t> Out;
  for (uint32_t Value : {0x4C464931u, Message, 0u, PayloadSize})
    for (int I = 0; I < 4; ++I) Out.push_back(static_cast<uint8_t>(Value >> (8 * I)));
  return Out;
}

// True when the listener has closed Fd within TimeoutMs (end of file, or a reset).
bool ClosedByListener(int Fd, int TimeoutMs) {
  pollfd Wait{Fd, POLLIN, 0};
  if (::poll(&Wait, 1, TimeoutMs) != 1) return false;
  char Byte;
  return ::recv(Fd, &Byte, 1, MSG_DONTWAIT) <= 0;
}

double SecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double>(TClock::now() - Start).count();
}

} // namespace

// A client that connects and sends nothing, or sends a request a byte at a time, is cut off at the request
// deadline; the next start's request is then answered (before, each such client held the channel for 10 s,
// and one that kept dripping held it for as long as it liked).
TEST(UnixInstanceChannel, SlowClientsAreCutOffAtTheRequestDeadline) {
  enum class TKind { Silent, Drip };
  for (TKind Kind : {TKind::Silent, TKind::Drip}) {
    SCOPED_TRACE(Kind == TKind::Silent ? "silent" : "drip");
    THeadlessApplication Ui;
    TBringUpReceiver Receiver;
    const auto Deadline = std::chrono::milliseconds(300);
    TUnixInstanceChannel Server(Ui, std::to_string(getuid()), Deadline);
    TUnixInstanceChannel Client(Ui, std::to_string(getuid()));
    const std::string Name = UniqueName("slow");
    ASSERT_TRUE(Server.Listen(Name, Receiver));

    const auto Start = TClock::now();
    const int Slow = ConnectRaw(Server.SocketName(Name));
    ASSERT_GE(Slow, 0);
    std::atomic<bool> StopDripping{false};
    std::thread Dripper;
    if (Kind == TKind::Drip) {
      // A valid header announcing a large payload, then one payload byte every 20 ms.
      const auto Header = RequestHeader(WM_USER_BRINGUP, 1u << 20);
      ASSERT_EQ(::send(Slow, Header.data(), Header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(Header.size()));
      Dripper = std::thread([&] {
        const char Byte = 'x';
        while (!StopDripping && ::send(Slow, &Byte, 1, MSG_NOSIGNAL) == 1)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
      });
    }

    std::optional<int32_t> Answer;
    std::thread Sender([&] { Answer = Client.Send(Name, {WM_USER_BRINGUP, 0, {}}); });
    for (int I = 0; I < 100 && Receiver.Calls == 0; ++I) Ui.PumpWait(50);
    Sender.join();
    const double Took = SecondsSince(Start);
    EXPECT_EQ(Answer, 1);
    EXPECT_GE(Took, 0.25); // the slow client came first and was served until its deadline
    EXPECT_LT(Took, 3.0);
    EXPECT_TRUE(ClosedByListener(Slow, 0));

    StopDripping = true;
    if (Dripper.joinable()) Dripper.join();
    ::close(Slow);
  }
}

// Stopping the listener (the main window closing) ends a connection in progress at once: one whose request
// has not come, and one whose answer waits for the UI thread, which is the thread that stops and so never
// answers. Before, either held the exit for 10 s.
TEST(UnixInstanceChannel, StoppingEndsAnOpenConnectionAtOnce) {
  enum class TKind { Silent, AwaitingTheUiThread };
  for (TKind Kind : {TKind::Silent, TKind::AwaitingTheUiThread}) {
    SCOPED_TRACE(Kind == TKind::Silent ? "silent client" : "awaiting the UI thread");
    THeadlessApplication Ui; // never pumped
    TBringUpReceiver Receiver;
    TUnixInstanceChannel Server(Ui, std::to_string(getuid()), std::chrono::seconds(30));
    const std::string Name = UniqueName("stop");
    ASSERT_TRUE(Server.Listen(Name, Receiver));
    const int Open = ConnectRaw(Server.SocketName(Name));
    ASSERT_GE(Open, 0);
    if (Kind == TKind::AwaitingTheUiThread) {
      const auto Request = RequestHeader(WM_USER_BRINGUP, 0);
      ASSERT_EQ(::send(Open, Request.data(), Request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(Request.size()));
    }
    // Let the accept thread take the connection in and begin to wait on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const auto Start = TClock::now();
    Server.StopListening();
    EXPECT_LT(SecondsSince(Start), 1.0);
    EXPECT_TRUE(ClosedByListener(Open, 0)); // closed, with no answer
    EXPECT_EQ(Receiver.Calls, 0);
    ::close(Open);
  }
}

// Abstract names are open to every user. A listener of another user under our name (a squatter) gets
// nothing from a starting process, which then starts as if no instance ran; our own listener cannot take the
// name and says so. Needs root, to run the squatter as another user.
TEST(UnixInstanceChannel, ListenerOfAnotherUserIsNoInstance) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
  constexpr uid_t Nobody = 65534;
  THeadlessApplication Ui;
  TUnixInstanceChannel Channel(Ui, std::to_string(getuid()));
  const std::string Name = UniqueName("squat");
  const std::string SocketName = Channel.SocketName(Name);

  int Ready[2], Report[2], Done[2];
  ASSERT_EQ(::pipe(Ready), 0);
  ASSERT_EQ(::pipe(Report), 0);
  ASSERT_EQ(::pipe(Done), 0);
  const pid_t Squatter = ::fork();
  ASSERT_NE(Squatter, -1);
  if (Squatter == 0) {
    // As nobody: bind our name, answer 1 to every request (an instance that accepts everything), count the
    // bytes received, and report them when the parent is done.
    ::close(Ready[0]);
    ::close(Report[0]);
    ::close(Done[1]);
    ::alarm(20);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0 ||
        ::setresuid(Nobody, Nobody, Nobody) != 0)
      ::_exit(2);
    sockaddr_un Address;
    const socklen_t Length = AbstractAddress(SocketName, Address);
    const int Listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (Listener < 0 || ::bind(Listener, reinterpret_cast<sockaddr*>(&Address), Length) != 0 ||
        ::listen(Listener, 8) != 0)
      ::_exit(3);
    if (::write(Ready[1], "R", 1) != 1) ::_exit(4);
    uint64_t Received = 0;
    for (;;) {
      pollfd Wait[2] = {{Listener, POLLIN, 0}, {Done[0], POLLIN, 0}};
      if (::poll(Wait, 2, -1) < 0) continue;
      if (Wait[1].revents != 0) break;
      const int Connection = ::accept(Listener, nullptr, nullptr);
      if (Connection < 0) continue;
      uint8_t Buffer[4096];
      bool Answered = false;
      pollfd In{Connection, POLLIN, 0};
      while (::poll(&In, 1, 1000) == 1) {
        const ssize_t Got = ::recv(Connection, Buffer, sizeof Buffer, 0);
        if (Got <= 0) break;
        Received += static_cast<uint64_t>(Got);
        const uint8_t One[4] = {1, 0, 0, 0};
        if (!Answered && Received >= 16) Answered = ::send(Connection, One, 4, MSG_NOSIGNAL) == 4;
      }
      ::close(Connection);
    }
    ::_exit(::write(Report[1], &Received, sizeof Received) == sizeof Received ? 0 : 5);
  }
  ::close(Ready[1]);
  ::close(Report[1]);
  ::close(Done[0]);
  char Byte = 0;
  const bool SquatterReady = ::read(Ready[0], &Byte, 1) == 1;

  if (SquatterReady) {
    TTraceCapture Capture;
    // A start with arguments: without the check, the squatter would get them and this process would stop.
    EXPECT_EQ(SingleInstanceStep(Channel, Name, {"--secret", "/home/me/file.txt"}), TInstanceDecision::Continue);
    EXPECT_FALSE(Channel.Send(Name, {WM_USER_BRINGUP, 0, {}}).has_value());
    EXPECT_TRUE(Capture.Contains("held by another user (uid 65534)"));
    // Our own listener cannot take the name; the failure is reported.
    Capture.Clear();
    TBringUpReceiver Receiver;
    EXPECT_FALSE(Channel.Listen(Name, Receiver));
    EXPECT_TRUE(Capture.Contains("cannot listen as " + SocketName + ": the name is held by another user"));
  }
  ::close(Done[1]);
  uint64_t Received = ~0ull;
  const bool Reported = ::read(Report[0], &Received, sizeof Received) == sizeof Received;
  int Status = 0;
  ASSERT_EQ(::waitpid(Squatter, &Status, 0), Squatter);
  ::close(Ready[0]);
  ::close(Report[0]);
  ASSERT_TRUE(SquatterReady) << "the squatter did not start, exit status " << Status;
  ASSERT_TRUE(Reported);
  EXPECT_EQ(Received, 0u) << "the squatter received bytes of a request";
}
