// The main window's side of the script bridge: the client script every page receives and the messages
// pages post.
#include "Diagnostics.h"
#include "bridge/WebAPIGenerator.h"
#include "frmMain_unit.h"
#include "settings/Language.h"

namespace Lanternfold {

std::string TfrmMain::ClientScript() const { return TWebAPIGenerator::GenerateWebAPIJavaScript(); }

std::string TfrmMain::LanguageText(const std::string& Code) const { return GetLanguageText(Code); }

void TfrmMain::WVBrowser1WebMessageReceived(const std::string& Text) {
  Trace("WebMessageReceived: ", Text);
}

} // namespace Lanternfold
