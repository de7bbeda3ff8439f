#pragma once
// The single-instance channel over an abstract Unix-domain socket named after the window class name and the
// user. A background thread accepts connections; each request is handed to the UI thread through the
// application's Post and the answer written back, so the receiver always runs on the UI thread.
#include <atomic>
#include <memory>
#include <thread>

#include "platform/IApplication.h"
#include "platform/IInstanceChannel.h"

namespace Lanternfold {

class TUnixInstanceChannel : public IInstanceChannel {
public:
  TUnixInstanceChannel(IApplication& Application, std::string UserIdentity);
  ~TUnixInstanceChannel() override;
  bool Listen(const std::string& Name, IInstanceReceiver& Receiver) override;
  void StopListening() override;
  std::optional<int32_t> Send(const std::string& Name, const TInstanceMessage& Message) override;

  // The abstract socket address used for Name (without the leading NUL), at most 107 bytes.
  std::string SocketName(const std::string& Name) const;

private:
  struct TShared;
  void AcceptLoop(int ListenFd);
  void Serve(int ClientFd);

  IApplication& FApplication;
  std::string FUserIdentity;
  int FListenFd = -1;
  std::thread FAcceptThread;
  std::shared_ptr<TShared> FShared;
};

} // namespace Lanternfold
