#include "UnixInstanceChannel.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "Diagnostics.h"

namespace Lanternfold {

namespace {

// Wire format of a request: magic, message code, data kind, payload length (all 32-bit little endian), payload.
// The answer is one 32-bit little-endian value.
constexpr uint32_t RequestMagic = 0x4C464931; // "LFI1"
constexpr uint32_t MaxPayload = 1u << 20;
constexpr int IoTimeoutSeconds = 10;

void PutU32(std::vector<uint8_t>& Out, uint32_t Value) {
  for (int I = 0; I < 4; ++I) Out.push_back(static_cast<uint8_t>(Value >> (8 * I)));
}

uint32_t GetU32(const uint8_t* In) {
  return uint32_t(In[0]) | uint32_t(In[1]) << 8 | uint32_t(In[2]) << 16 | uint32_t(In[3]) << 24;
}

bool WriteAll(int Fd, const uint8_t* Data, size_t Size) {
  while (Size > 0) {
    ssize_t N = ::send(Fd, Data, Size, MSG_NOSIGNAL);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    Data += N;
    Size -= static_cast<size_t>(N);
  }
  return true;
}

bool ReadAll(int Fd, uint8_t* Data, size_t Size) {
  while (Size > 0) {
    ssize_t N = ::recv(Fd, Data, Size, 0);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    Data += N;
    Size -= static_cast<size_t>(N);
  }
  return true;
}

void SetTimeouts(int Fd) {
  timeval Timeout{IoTimeoutSeconds, 0};
  setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof Timeout);
  setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &Timeout, sizeof Timeout);
}

socklen_t MakeAddress(const std::string& Name, sockaddr_un& Address) {
  std::memset(&Address, 0, sizeof Address);
  Address.sun_family = AF_UNIX;
  // Abstract namespace: a leading NUL, then the name (not NUL-terminated).
  std::memcpy(Address.sun_path + 1, Name.data(), Name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + Name.size());
}

} // namespace

struct TUnixInstanceChannel::TShared {
  std::mutex Lock;
  IInstanceReceiver* Receiver = nullptr; // cleared when listening stops
};

TUnixInstanceChannel::TUnixInstanceChannel(IApplication& Application, std::string UserIdentity)
    : FApplication(Application), FUserIdentity(std::move(UserIdentity)), FShared(std::make_shared<TShared>()) {}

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
  int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return false;
  sockaddr_un Address;
  socklen_t Length = MakeAddress(SocketName(Name), Address);
  if (::bind(Fd, reinterpret_cast<sockaddr*>(&Address), Length) != 0 || ::listen(Fd, 8) != 0) {
    ::close(Fd);
    return false;
  }
  {
    std::lock_guard Guard(FShared->Lock);
    FShared->Receiver = &Receiver;
  }
  FListenFd = Fd;
  FAcceptThread = std::thread([this, Fd] { AcceptLoop(Fd); });
  return true;
}

void TUnixInstanceChannel::StopListening() {
  if (FListenFd < 0) return;
  {
    std::lock_guard Guard(FShared->Lock);
    FShared->Receiver = nullptr;
  }
  ::shutdown(FListenFd, SHUT_RDWR); // wakes the accept call
  if (FAcceptThread.joinable()) FAcceptThread.join();
  ::close(FListenFd);
  FListenFd = -1;
}

void TUnixInstanceChannel::AcceptLoop(int ListenFd) {
  for (;;) {
    int Client = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (Client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return; // shut down
    }
    Serve(Client);
    ::close(Client);
  }
}

void TUnixInstanceChannel::Serve(int ClientFd) {
  // Only processes of the same user may talk to this instance.
  ucred Peer{};
  socklen_t PeerLength = sizeof Peer;
  if (getsockopt(ClientFd, SOL_SOCKET, SO_PEERCRED, &Peer, &PeerLength) != 0 ||
      std::to_string(Peer.uid) != FUserIdentity)
    return;
  SetTimeouts(ClientFd);
  uint8_t Header[16];
  if (!ReadAll(ClientFd, Header, sizeof Header) || GetU32(Header) != RequestMagic) return;
  TInstanceMessage Message;
  Message.Message = GetU32(Header + 4);
  Message.DataKind = GetU32(Header + 8);
  const uint32_t PayloadSize = GetU32(Header + 12);
  if (PayloadSize > MaxPayload) return;
  Message.Payload.resize(PayloadSize);
  if (PayloadSize && !ReadAll(ClientFd, Message.Payload.data(), PayloadSize)) return;

  // Answer on the UI thread, then wait for it here.
  struct TReply {
    std::mutex Lock;
    std::condition_variable Done;
    bool Ready = false;
    int32_t Answer = 0;
  };
  auto Reply = std::make_shared<TReply>();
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
    std::lock_guard Guard(Reply->Lock);
    Reply->Answer = Answer;
    Reply->Ready = true;
    Reply->Done.notify_all();
  });
  std::unique_lock Guard(Reply->Lock);
  if (!Reply->Done.wait_for(Guard, std::chrono::seconds(IoTimeoutSeconds), [&] { return Reply->Ready; })) return;
  std::vector<uint8_t> Out;
  PutU32(Out, static_cast<uint32_t>(Reply->Answer));
  WriteAll(ClientFd, Out.data(), Out.size());
}

std::optional<int32_t> TUnixInstanceChannel::Send(const std::string& Name, const TInstanceMessage& Message) {
  int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return std::nullopt;
  sockaddr_un Address;
  socklen_t Length = MakeAddress(SocketName(Name), Address);
  std::optional<int32_t> Result;
  if (::connect(Fd, reinterpret_cast<sockaddr*>(&Address), Length) == 0) {
    SetTimeouts(Fd);
    std::vector<uint8_t> Request;
    PutU32(Request, RequestMagic);
    PutU32(Request, Message.Message);
    PutU32(Request, Message.DataKind);
    PutU32(Request, static_cast<uint32_t>(Message.Payload.size()));
    Request.insert(Request.end(), Message.Payload.begin(), Message.Payload.end());
    uint8_t Answer[4];
    if (WriteAll(Fd, Request.data(), Request.size()) && ReadAll(Fd, Answer, sizeof Answer))
      Result = static_cast<int32_t>(GetU32(Answer));
  }
  ::close(Fd);
  return Result;
}

} // namespace Lanternfold
