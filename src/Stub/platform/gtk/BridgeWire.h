#pragma once
// The page channel's wire between the host and its web-process module: one stream socket per page, carrying
// frames both ways. A frame is its length (32-bit little endian, of everything after it), a kind byte, the
// module's number of the document it concerns (64-bit little endian) and the payload.
//
// Page to host:  Document  a new top-level document of the page; payload: its address
//                Messages  what the document posted in one turn of its event loop; payload: JSON array text
//                DomReady  the document's DOMContentLoaded; no payload
// Host to page:  Answers   scripts the host issued for the document; payload: JSON array text. Document 0 means
//                          "the document shown, if it is one of the application's own".
//
// Both ends read and write without blocking: TFrameReader gathers frames from whatever arrived, TFrameWriter
// queues what could not be written yet. Header-only and free of toolkit types: the host and the module
// (built apart) share it, and tests use it directly.
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace Lanternfold::BridgeWire {

enum class TKind : uint8_t { Document = 'D', Messages = 'M', DomReady = 'R', Answers = 'A' };

inline constexpr size_t HeaderSize = 4 + 1 + 8;
// A frame larger than this is a broken peer: the channel closes.
inline constexpr uint32_t MaxFrame = 256u << 20;

struct TFrame {
  TKind Kind;
  uint64_t Document;
  std::string Payload;
};

inline std::string EncodeFrame(TKind Kind, uint64_t Document, std::string_view Payload) {
  std::string Out;
  Out.reserve(HeaderSize + Payload.size());
  const uint32_t Length = static_cast<uint32_t>(1 + 8 + Payload.size());
  for (int I = 0; I < 4; ++I) Out.push_back(static_cast<char>(Length >> (8 * I)));
  Out.push_back(static_cast<char>(Kind));
  for (int I = 0; I < 8; ++I) Out.push_back(static_cast<char>(Document >> (8 * I)));
  Out.append(Payload);
  return Out;
}

// Gathers bytes as they arrive and hands out whole frames.
class TFrameReader {
public:
  void Append(const char* Data, size_t Size) { FBuffer.append(Data, Size); }
  // The next whole frame into Out; false when none is complete yet. Broken() tells of a frame too large.
  bool Next(TFrame& Out) {
    if (FBuffer.size() - FStart < 4) return Compact(), false;
    const auto* P = reinterpret_cast<const unsigned char*>(FBuffer.data() + FStart);
    const uint32_t Length = uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
    if (Length < 9 || Length > MaxFrame) {
      FBroken = true;
      return false;
    }
    if (FBuffer.size() - FStart < 4 + size_t(Length)) return Compact(), false;
    Out.Kind = static_cast<TKind>(P[4]);
    Out.Document = 0;
    for (int I = 0; I < 8; ++I) Out.Document |= uint64_t(P[5 + I]) << (8 * I);
    Out.Payload.assign(FBuffer, FStart + HeaderSize, Length - 9);
    FStart += 4 + size_t(Length);
    return true;
  }
  bool Broken() const { return FBroken; }

private:
  // Drops consumed bytes once they are the larger part, so the buffer neither grows nor moves often.
  void Compact() {
    if (FStart > 0 && FStart * 2 >= FBuffer.size()) {
      FBuffer.erase(0, FStart);
      FStart = 0;
    }
  }
  std::string FBuffer;
  size_t FStart = 0;
  bool FBroken = false;
};

// Queues frames and writes them to a non-blocking socket as far as it takes them.
class TFrameWriter {
public:
  void Push(std::string Frame) { FQueue.push_back(std::move(Frame)); }
  bool Pending() const { return !FQueue.empty(); }
  // Writes what the socket takes now. False when the peer has gone (the channel should close).
  bool Flush(int Fd) {
    while (!FQueue.empty()) {
      const std::string& Front = FQueue.front();
      const ssize_t N = ::send(Fd, Front.data() + FOffset, Front.size() - FOffset, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (N < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      FOffset += static_cast<size_t>(N);
      if (FOffset == Front.size()) {
        FQueue.pop_front();
        FOffset = 0;
      }
    }
    return true;
  }

private:
  std::deque<std::string> FQueue;
  size_t FOffset = 0;
};

} // namespace Lanternfold::BridgeWire
