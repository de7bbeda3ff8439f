#include "WebKitBridgeChannel.h"

#include <glib-unix.h>
#include <unistd.h>

#include "Diagnostics.h"

namespace Lanternfold {

TWebKitBridgeChannel::TWebKitBridgeChannel(int Fd, TFrameHandler Handler) : FFd(Fd), FHandler(std::move(Handler)) {
  g_unix_set_fd_nonblocking(FFd, TRUE, nullptr);
  FReadSource = g_unix_fd_add(FFd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnReadable, this);
}

TWebKitBridgeChannel::~TWebKitBridgeChannel() {
  Close();
}

void TWebKitBridgeChannel::Close() {
  if (FReadSource) g_source_remove(FReadSource);
  if (FWriteSource) g_source_remove(FWriteSource);
  FReadSource = FWriteSource = 0;
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

void TWebKitBridgeChannel::Send(BridgeWire::TKind Kind, uint64_t Document, std::string_view Payload) {
  if (FFd < 0) return;
  FWriter.Push(BridgeWire::EncodeFrame(Kind, Document, Payload));
  if (FWriteSource) return; // the queue drains when the socket takes more
  if (!FWriter.Flush(FFd)) {
    Trace("WebKitEngine: the page channel closed while writing");
    Close();
    return;
  }
  if (FWriter.Pending()) FWriteSource = g_unix_fd_add(FFd, G_IO_OUT, OnWritable, this);
}

gboolean TWebKitBridgeChannel::OnWritable(gint, GIOCondition, gpointer Data) {
  auto* Self = static_cast<TWebKitBridgeChannel*>(Data);
  if (!Self->FWriter.Flush(Self->FFd)) {
    Self->FWriteSource = 0;
    Self->Close();
    return G_SOURCE_REMOVE;
  }
  if (Self->FWriter.Pending()) return G_SOURCE_CONTINUE;
  Self->FWriteSource = 0;
  return G_SOURCE_REMOVE;
}

gboolean TWebKitBridgeChannel::OnReadable(gint Fd, GIOCondition Condition, gpointer Data) {
  auto* Self = static_cast<TWebKitBridgeChannel*>(Data);
  char Buffer[65536];
  bool Ended = false;
  // Reads what is there now, but not forever: a page that keeps writing must not starve the main loop.
  for (int Round = 0; Round < 16; ++Round) {
    const ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
    if (N > 0) {
      Self->FReader.Append(Buffer, static_cast<size_t>(N));
      if (static_cast<size_t>(N) < sizeof Buffer) break;
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Ended = true; // end of stream or a failure: the page's process has gone
    break;
  }
  if (!Ended && (Condition & (G_IO_HUP | G_IO_ERR)) && !(Condition & G_IO_IN)) Ended = true;
  const std::weak_ptr<int> Alive = Self->FAlive;
  BridgeWire::TFrame Frame;
  while (!Alive.expired() && Self->FReader.Next(Frame)) Self->FHandler(Frame);
  if (Alive.expired()) return G_SOURCE_REMOVE; // the handler let go of the channel; its source is gone already
  if (Self->FReader.Broken()) {
    Trace("WebKitEngine: the page channel sent a frame that is too large; closed");
    Ended = true;
  }
  if (!Ended) return G_SOURCE_CONTINUE;
  Self->FReadSource = 0;
  Self->Close();
  return G_SOURCE_REMOVE;
}

} // namespace Lanternfold
