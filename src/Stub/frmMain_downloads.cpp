// The main window's downloads: with browser.useSaveAsDownloader on, the user names the file in "Save File As"
// (cancel cancels the download); otherwise the engine saves into the Downloads folder and the outcome is
// reported, so a download never disappears without a word.
#include "Diagnostics.h"
#include "DownloadNames.h"
#include "TextUtils.h"
#include "frmMain_unit.h"

namespace Lanternfold {

void TfrmMain::WVBrowser1DownloadStarting(TDownloadStart& Download) {
  Trace("Download starting: ", Download.Uri);
  if (LowerCase(Settings().FUseSaveAsDownloader) == "true" && ShowSaveAsForDownload(Download)) return;
  // Left to the engine's own handling: the Downloads folder, under a name no file there has yet.
}

bool TfrmMain::ShowSaveAsForDownload(TDownloadStart& Download) {
  TFileDialogOptions Options;
  Options.Title = "Save File As";
  Options.FileName = SaveAsFileName(Download.SuggestedName);
  Options.OverwritePrompt = true;
  if (const auto Chosen = FPlatform.Dialogs.SaveFile(Options); Chosen && !Chosen->empty()) {
    Download.ResultPath = *Chosen;
    Download.Handled = true;
  } else {
    Download.Cancel = true;
  }
  return true;
}

void TfrmMain::WVBrowser1DownloadFinished(const TDownloadOutcome& Outcome) {
  Trace("Download ", Outcome.Succeeded ? "saved: " : Outcome.Cancelled ? "cancelled: " : "failed: ", Outcome.Uri,
        " -> ", Outcome.Path, Outcome.ErrorText.empty() ? "" : " (", Outcome.ErrorText,
        Outcome.ErrorText.empty() ? "" : ")");
  if (Outcome.Cancelled) return;
  std::string Text;
  TMessageKind Kind = TMessageKind::Information;
  if (Outcome.Succeeded) {
    // The user chose where a save-as download went; a download the engine placed is announced with its file.
    if (Outcome.ChosenByHost) return;
    Text = "Download complete:\n" + Outcome.Path;
  } else {
    Kind = TMessageKind::Error;
    Text = "The download failed:\n" + Outcome.Uri;
    if (!Outcome.ErrorText.empty()) Text += "\n" + Outcome.ErrorText;
  }
  // The box is shown once the engine's event has returned.
  FPlatform.Application.Post([this, Text, Kind] { FPlatform.Application.ShowMessage(Text, Kind); });
}

} // namespace Lanternfold
