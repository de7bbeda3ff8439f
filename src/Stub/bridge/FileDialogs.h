#pragma once
// The bridge's dialog calls: web.dialogs.openFile, saveFile and selectFolder. Each shows the system's dialog,
// modal to the main window, and answers the chosen path, or empty text when the user cancels or the dialog
// fails. The answer goes through the asking document's answer channel, taken before the dialog opens: other
// bridge calls are handled while the dialog is open, and the answer still reaches the document that asked.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/BridgeRoutes.h"
#include "platform/IDialogs.h"

namespace Lanternfold {

class TFileDialogs {
public:
  explicit TFileDialogs(IDialogs& Dialogs) : FDialogs(Dialogs) {}
  TBridgeRoutes Routes();

  // Each returns empty text; the answer is sent through the call's channel.
  std::string OpenFile(const TBridgeCall& Call);
  std::string SaveFile(const TBridgeCall& Call);
  std::string SelectFolder(const TBridgeCall& Call);

private:
  IDialogs& FDialogs;
};

// A file-type list in the dialogs' filter syntax: description and patterns alternate, separated by "|"; one
// entry's patterns are separated by ";" ("Text|*.txt;*.md|All Files|*.*"). Blanks around patterns are dropped;
// an entry without patterns, or a description left without its patterns at the end, is left out. An entry
// with an empty description is named by its patterns.
std::vector<TFileFilter> ParseFileFilters(std::string_view Text);

} // namespace Lanternfold
