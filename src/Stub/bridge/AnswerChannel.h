#pragma once
// The way back to the document whose message is being handled. A handler that answers later (a transfer, a
// command, a dialog) keeps a copy, does its work on any thread and calls Send: the answer travels to the UI
// thread and reaches the page only if the asking document is still the one shown; otherwise it is dropped, so
// it never runs in the document that came next, nor after the main window has gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Lanternfold {

class IApplication;

class TAnswerChannel {
public:
  // Delivers an answer script to a document; called on the UI thread only.
  using TDeliver = std::function<void(uint64_t Document, const std::string& Script)>;

  TAnswerChannel() = default;
  TAnswerChannel(IApplication& Application, std::weak_ptr<const TDeliver> Deliver, uint64_t Document)
      : FApplication(&Application), FDeliver(std::move(Deliver)), FDocument(Document) {}

  uint64_t Document() const { return FDocument; }
  // Thread-safe. An empty script, or a channel without a document, sends nothing.
  void Send(std::string Script) const;

private:
  IApplication* FApplication = nullptr;
  std::weak_ptr<const TDeliver> FDeliver;
  uint64_t FDocument = 0;
};

} // namespace Lanternfold
