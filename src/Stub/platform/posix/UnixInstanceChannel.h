#pragma once
// The single-instance channel over an abstract Unix-domain socket named after the window class name and the
// user. A background thread accepts connections; each request is handed to the UI thread through the
// application's Post and the answer written back, so the receiver always runs on the UI thread.
//
// Abstract names are not private to a user: anyone may bind one first. So both ends check the other's
// credentials (SO_PEERCRED): the listener serves only its own user, and a starting process hands nothing to a
// listener of another user (it starts as if no instance ran). A connection must deliver its request within
// RequestDeadline from its acceptance, so a silent or slow client holds the channel only that long; stopping
// the listener ends an open connection at once.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/IApplication.h"
#include "platform/IInstanceChannel.h"

namespace Lanternfold {

class TUnixInstanceChannel : public IInstanceChannel {
public:
  TUnixInstanceChannel(IApplication& Application, std::string UserIdentity,
                       std::chrono::milliseconds RequestDeadline = std::chrono::seconds(2));
  ~TUnixInstanceChannel() override;
  bool Listen(const std::string& Name, IInstanceReceiver& Receiver) override;
  void StopListening() override;
  std::optional<int32_t> Send(const std::string& Name, const TInstanceMessage& Message) override;

  // The abstract socket address used for Name (without the leading NUL), at most 107 bytes.
  std::string SocketName(const std::string& Name) const;

private:
  struct TShared;
  void AcceptLoop(int ListenFd, int StopFd);
  void Serve(int ClientFd, int StopFd);

  IApplication& FApplication;
  std::string FUserIdentity;
  std::chrono::milliseconds FRequestDeadline;
  int FListenFd = -1;
  int FStopFd = -1; // an eventfd, signalled when listening stops; the accept thread polls on it
  std::thread FAcceptThread;
  std::shared_ptr<TShared> FShared;
};

} // namespace Lanternfold
