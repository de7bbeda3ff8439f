#pragma once
// The host's end of a page channel: a stream socket shared with the web-process module of one page, read and
// written on the UI thread from the GLib main loop without blocking.
#include <glib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "BridgeWire.h"

namespace Lanternfold {

class TWebKitBridgeChannel {
public:
  using TFrameHandler = std::function<void(BridgeWire::TFrame&)>;

  // Takes Fd (a connected stream socket); Handler gets every frame that arrives, in order.
  TWebKitBridgeChannel(int Fd, TFrameHandler Handler);
  ~TWebKitBridgeChannel();
  TWebKitBridgeChannel(const TWebKitBridgeChannel&) = delete;
  TWebKitBridgeChannel& operator=(const TWebKitBridgeChannel&) = delete;

  void SetHandler(TFrameHandler Handler) { FHandler = std::move(Handler); }
  // Queues a frame and writes it as far as the socket takes it now.
  void Send(BridgeWire::TKind Kind, uint64_t Document, std::string_view Payload);
  bool Open() const { return FFd >= 0; }

private:
  static gboolean OnReadable(gint Fd, GIOCondition Condition, gpointer Self);
  static gboolean OnWritable(gint Fd, GIOCondition Condition, gpointer Self);
  void Close();

  int FFd;
  TFrameHandler FHandler;
  BridgeWire::TFrameReader FReader;
  BridgeWire::TFrameWriter FWriter;
  guint FReadSource = 0;
  guint FWriteSource = 0;
  // Lets a frame handler that let go of the channel be noticed.
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

} // namespace Lanternfold
