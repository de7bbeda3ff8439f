#include "UnixInstanceChannel.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "Diagnostics.h"

namespace Lanternfold {

namespace {

using TClock = std::chrono::steady_clock;

// Wire format of a request: magic, message code, data kind, payload length (all 32-bit little endian), payload.
// The answer is one 32-bit little-endian value.
constexpr uint32_t RequestMagic = 0x4C464931; // "LFI1"
constexpr uint32_t MaxPayload = 1u << 20;
// How long the listener waits for its UI thread to answer a request.
constexpr auto AnswerWait = std::chrono::seconds(10);

void PutU32(std::vector<uint8_t>& Out, uint32_t Value) {
  for (int I = 0; I < 4; ++I) Out.push_back(static_cast<uint8_t>(Value >> (8 * I)));
}

uint32_t GetU32(const uint8_t* In) {
  return uint32_t(In[0]) | uint32_t(In[1]) << 8 | uint32_t(In[2]) << 16 | uint32_t(In[3]) << 24;
}

// Closes the descriptor when it goes.
class TSocket {
public:
  explicit TSocket(int Fd) : FFd(Fd) {}
  ~TSocket() {
    if (FFd >= 0) ::close(FFd);
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  int Get() const { return FFd; }

private:
  int FFd;
};

// Waits until Fd is ready for Events. False when Deadline passes first or StopFd (when not -1) is signalled.
// An error or hang-up on Fd counts as ready: the following send or recv reports it.
bool WaitReady(int Fd, short Events, int StopFd, TClock::time_point Deadline) {
  for (;;) {
    const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - TClock::now()).count();
    if (Left <= 0) return false;
    pollfd Fds[2] = {{Fd, Events, 0}, {StopFd, POLLIN, 0}}; // poll skips a negative descriptor
    const int Ready = ::poll(Fds, 2, static_cast<int>(std::min<long long>(Left, INT_MAX)));
    if (Ready < 0 && errno != EINTR) return false;
    if (Ready <= 0) continue;
    if (Fds[1].revents != 0) return false;
    if (Fds[0].revents != 0) return true;
  }
}

// Both transfers run to one overall deadline: a peer that trickles bytes does not earn more time.
bool WriteAll(int Fd, const uint8_t* Data, size_t Size, int StopFd, TClock::time_point Deadline) {
  while (Size > 0) {
    if (!WaitReady(Fd, POLLOUT, StopFd, Deadline)) return false;
    const ssize_t N = ::send(Fd, Data, Size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (N < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (N <= 0) return false;
    Data += N;
    Size -= static_cast<size_t>(N);
  }
  return true;
}

bool ReadAll(int Fd, uint8_t* Data, size_t Size, int StopFd, TClock::time_point Deadline) {
  while (Size > 0) {
    if (!WaitReady(Fd, POLLIN, StopFd, Deadline)) return false;
    const ssize_t N = ::recv(Fd, Data, Size, MSG_DONTWAIT);
    if (N < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (N <= 0) return false;
    Data += N;
    Size -= static_cast<size_t>(N);
  }
  return true;
}

socklen_t MakeAddress(const std::string& Name, sockaddr_un& Address) {
  std::memset(&Address, 0, sizeof Address);
  Address.sun_family = AF_UNIX;
  // Abstract namespace: a leading NUL, then the name (not NUL-terminated).
  std::memcpy(Address.sun_path + 1, Name.data(), Name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + Name.size());
}

// The user of the process at the other end of a connected socket (for a starting process: the one that
// listens under the name).
std::optional<uid_t> PeerUser(int Fd) {
  ucred Peer{};
  socklen_t Length = sizeof Peer;
  if (::getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &Peer, &Length) != 0) return std::nullopt;
  return Peer.uid;
}

// Says in the trace why the name could not be bound: usually a second instance of this user (one-instance
// mode off), but a listener of another user keeps this instance from being found by later starts.
void TraceNameTaken(const std::string& SocketName, const sockaddr_un& Address, socklen_t Length) {
  TSocket Probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  std::optional<uid_t> Holder;
  if (Probe.Get() >= 0 && ::connect(Probe.Get(), reinterpret_cast<const sockaddr*>(&Address), Length) == 0)
    Holder = PeerUser(Probe.Get());
  if (Holder && *Holder != ::geteuid())
    Trace("InstanceChannel: cannot listen as ", SocketName, ": the name is held by another user (uid ", *Holder,
          "); later starts will not find this instance");
  else
    Trace("InstanceChannel: cannot listen as ", SocketName, ": the name is taken");
}

} // namespace

struct TUnixInstanceChannel::TShared {
  std::mutex Lock;
  IInstanceReceiver* Receiver = nullptr; // cleared when listening stops

  // The answer a connection waits for from the UI thread; Stopping ends that wait early.
  struct TReply {
    bool Ready = false;
    int32_t Answer = 0;
  };
  std::mutex ReplyLock;
  std::condition_variable ReplyChanged;
  bool Stopping = false;
};

TUnixInstanceChannel::TUnixInstanceChannel(IApplication& Application, std::string UserIdentity,
                                           std::chrono::milliseconds RequestDeadline)
    : FApplication(Application), FUserIdentity(std::move(UserIdentity)), FRequestDeadline(RequestDeadline),
      FShared(std::make_shared<TShared>()) {}

TUnixInstanceChannel::~TUnixInstanceChannel() { StopListening(); }

std::string TUnixInstanceChannel::SocketName(const std::string& Name) const {
  // Per user, like a window on the user's own desktop; long names are cut at a character boundary.
  std::string Full = "Lanternfold/" + FUserIdentity + "/" + Name;
  constexpr size_t Limit = sizeof(sockaddr_un::sun_path) - 1;
  if (Full.size() > Limit) {
    size_t Cut = Limit;
    while (Cut > 0 && (static_cast<unsigned char>(Full[Cut]) & 0xC0) == 0x80) --Cut;
    Full.resize(Cut);
  }
  return Full;
}

bool TUnixInstanceChannel::Listen(const std::string& Name, IInstanceReceiver& Receiver) {
  StopListening();
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (Fd < 0) {
    Trace("InstanceChannel: cannot create a socket: ", std::strerror(errno));
    return false;
  }
  const std::string Socket = SocketName(Name);
  sockaddr_un Address;
  const socklen_t Length = MakeAddress(Socket, Address);
  if (::bind(Fd, reinterpret_cast<sockaddr*>(&Address), Length) != 0 || ::listen(Fd, 8) != 0) {
    const int Error = errno;
    ::close(Fd);
    if (Error == EADDRINUSE)
      TraceNameTaken(Socket, Address, Length);
    else
      Trace("InstanceChannel: cannot listen as ", Socket, ": ", std::strerror(Error));
    return false;
  }
  const int StopFd = ::eventfd(0, EFD_CLOEXEC);
  if (StopFd < 0) {
    Trace("InstanceChannel: cannot create an event descriptor: ", std::strerror(errno));
    ::close(Fd);
    return false;
  }
  {
    std::lock_guard Guard(FShared->Lock);
    FShared->Receiver = &Receiver;
  }
  {
    std::lock_guard Guard(FShared->ReplyLock);
    FShared->Stopping = false;
  }
  FListenFd = Fd;
  FStopFd = StopFd;
  FAcceptThread = std::thread([this, Fd, StopFd] { AcceptLoop(Fd, StopFd); });
  return true;
}

void TUnixInstanceChannel::StopListening() {
  if (FListenFd < 0) return;
  {
    std::lock_guard Guard(FShared->Lock);
    FShared->Receiver = nullptr;
  }
  {
    // Ends a wait for the UI thread's answer: the UI thread is usually the one stopping, so it never comes.
    std::lock_guard Guard(FShared->ReplyLock);
    FShared->Stopping = true;
  }
  FShared->ReplyChanged.notify_all();
  // Wakes the accept wait and any read or write on an open connection.
  const uint64_t One = 1;
  if (::write(FStopFd, &One, sizeof One) != sizeof One)
    Trace("InstanceChannel: cannot signal the accept thread: ", std::strerror(errno));
  if (FAcceptThread.joinable()) FAcceptThread.join();
  ::close(FListenFd);
  ::close(FStopFd);
  FListenFd = -1;
  FStopFd = -1;
}

void TUnixInstanceChannel::AcceptLoop(int ListenFd, int StopFd) {
  for (;;) {
    if (!WaitReady(ListenFd, POLLIN, StopFd, TClock::time_point::max())) return; // stopped
    const int Client = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (Client < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      Trace("InstanceChannel: accept failed: ", std::strerror(errno));
      return;
    }
    TSocket Connection(Client);
    Serve(Client, StopFd);
  }
}

void TUnixInstanceChannel::Serve(int ClientFd, int StopFd) {
  // Only processes of the same user may talk to this instance.
  const auto Peer = PeerUser(ClientFd);
  if (!Peer || std::to_string(*Peer) != FUserIdentity) {
    Trace("InstanceChannel: refused a connection of another user");
    return;
  }
  // The whole request must arrive by this time, however it is spread over the connection.
  const auto RequestDeadline = TClock::now() + FRequestDeadline;
  uint8_t Header[16];
  if (!ReadAll(ClientFd, Header, sizeof Header, StopFd, RequestDeadline) || GetU32(Header) != RequestMagic) return;
  TInstanceMessage Message;
  Message.Message = GetU32(Header + 4);
  Message.DataKind = GetU32(Header + 8);
  const uint32_t PayloadSize = GetU32(Header + 12);
  if (PayloadSize > MaxPayload) return;
  Message.Payload.resize(PayloadSize);
  if (PayloadSize && !ReadAll(ClientFd, Message.Payload.data(), PayloadSize, StopFd, RequestDeadline)) return;

  // Answer on the UI thread, then wait for it here.
  auto Reply = std::make_shared<TShared::TReply>();
  FApplication.Post([Shared = FShared, Reply, Message = std::move(Message)] {
    int32_t Answer = 0;
    {
      std::lock_guard Guard(Shared->Lock);
      if (Shared->Receiver) {
        try {
          Answer = Shared->Receiver->InstanceMessageReceived(Message);
        } catch (const std::exception& E) {
          Trace("InstanceMessageReceived: ", E.what());
        }
      }
    }
    {
      std::lock_guard Guard(Shared->ReplyLock);
      Reply->Answer = Answer;
      Reply->Ready = true;
    }
    Shared->ReplyChanged.notify_all();
  });
  int32_t Answer = 0;
  {
    std::unique_lock Guard(FShared->ReplyLock);
    if (!FShared->ReplyChanged.wait_for(Guard, AnswerWait, [&] { return Reply->Ready || FShared->Stopping; }) ||
        !Reply->Ready)
      return;
    Answer = Reply->Answer;
  }
  std::vector<uint8_t> Out;
  PutU32(Out, static_cast<uint32_t>(Answer));
  WriteAll(ClientFd, Out.data(), Out.size(), StopFd, TClock::now() + FRequestDeadline);
}

std::optional<int32_t> TUnixInstanceChannel::Send(const std::string& Name, const TInstanceMessage& Message) {
  TSocket Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (Fd.Get() < 0) return std::nullopt;
  const std::string Socket = SocketName(Name);
  sockaddr_un Address;
  const socklen_t Length = MakeAddress(Socket, Address);
  if (::connect(Fd.Get(), reinterpret_cast<sockaddr*>(&Address), Length) != 0) return std::nullopt;
  // Abstract names are open to every user: a listener of another user is not our instance, and must not get
  // our arguments. Start as if no instance ran.
  const auto Listener = PeerUser(Fd.Get());
  if (!Listener || *Listener != ::geteuid()) {
    if (Listener)
      Trace("InstanceChannel: ", Socket, " is held by another user (uid ", *Listener, "); starting as a new instance");
    else
      Trace("InstanceChannel: cannot learn who listens as ", Socket, ": ", std::strerror(errno));
    return std::nullopt;
  }
  // Room for the listener to read the request, wait for its UI thread and write the answer.
  const auto Deadline = TClock::now() + AnswerWait + 2 * FRequestDeadline;
  std::vector<uint8_t> Request;
  PutU32(Request, RequestMagic);
  PutU32(Request, Message.Message);
  PutU32(Request, Message.DataKind);
  PutU32(Request, static_cast<uint32_t>(Message.Payload.size()));
  Request.insert(Request.end(), Message.Payload.begin(), Message.Payload.end());
  uint8_t Answer[4];
  if (!WriteAll(Fd.Get(), Request.data(), Request.size(), -1, Deadline) ||
      !ReadAll(Fd.Get(), Answer, sizeof Answer, -1, Deadline))
    return std::nullopt;
  return static_cast<int32_t>(GetU32(Answer));
}

} // namespace Lanternfold
