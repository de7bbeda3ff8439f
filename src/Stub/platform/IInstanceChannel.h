#pragma once
// The channel between two processes of one executable: a starting process finds the running instance by
// name and sends it the bring-up request or the command-line hand-over; the running instance answers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Lanternfold {

// Message codes carried over the channel (the values of the window messages they stand for).
inline constexpr uint32_t WM_ACTIVATE_CODE = 0x0006;  // restore when minimized, make foreground
inline constexpr uint32_t WM_COPYDATA_CODE = 0x004A;
inline constexpr uint32_t WM_USER_BRINGUP = 0x0401; // WM_USER + 1
inline constexpr uint32_t COPYDATA_COMMANDLINE = 0xDE1F1DAB;

struct TInstanceMessage {
  uint32_t Message = 0;         // one of the codes above
  uint32_t DataKind = 0;        // dwData of a hand-over
  std::vector<uint8_t> Payload; // the hand-over block
};

// Receives requests on the UI thread and returns the answer sent back to the starting process.
class IInstanceReceiver {
public:
  virtual ~IInstanceReceiver() = default;
  virtual int32_t InstanceMessageReceived(const TInstanceMessage& Message) = 0;
};

class IInstanceChannel {
public:
  virtual ~IInstanceChannel() = default;
  // Makes this process findable under Name; requests reach Receiver. False when the name is already taken.
  virtual bool Listen(const std::string& Name, IInstanceReceiver& Receiver) = 0;
  virtual void StopListening() = 0;
  // Sends a request to the instance listening under Name and waits for its answer.
  // No instance under that name (or no answer): nullopt.
  virtual std::optional<int32_t> Send(const std::string& Name, const TInstanceMessage& Message) = 0;
};

// The hand-over block: each argument as UTF-16 text with one zero code unit, then one more zero code unit.
std::vector<uint8_t> BuildCommandLineBlock(const std::vector<std::string>& Arguments);
std::vector<std::string> ParseCommandLineBlock(const std::vector<uint8_t>& Block);

} // namespace Lanternfold
