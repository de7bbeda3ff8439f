#include "bridge/AnswerChannel.h"

#include "platform/IApplication.h"

namespace Lanternfold {

void TAnswerChannel::Send(std::string Script) const {
  if (!FApplication || FDocument == 0 || Script.empty()) return;
  // The deliverer is looked up on the UI thread, where the main window that owns it also ends.
  FApplication->Post([Deliver = FDeliver, Document = FDocument, Script = std::move(Script)] {
    if (const auto Target = Deliver.lock()) (*Target)(Document, Script);
  });
}

} // namespace Lanternfold
