// The main window's context menu by browser.contextmenu, the application's own menu BrowsePopupMenu and its
// commands: Help by advanced.popupAction, the screenshot, the editing commands and the navigation commands.
#include <string_view>

#include "Diagnostics.h"
#include "TextUtils.h"
#include "content/Utilities.h"
#include "forms/AboutForm.h"
#include "frmMain_unit.h"
#include "settings/Language.h"
#include "settings/PathUtils.h"

namespace Lanternfold {

namespace {

TMenuEntry Command(int Id, std::string Caption, std::string ShortcutText = {}) {
  TMenuEntry Entry;
  Entry.Id = Id;
  Entry.Caption = std::move(Caption);
  Entry.ShortcutText = std::move(ShortcutText);
  return Entry;
}

TMenuEntry Command(int Id, std::string_view Code, std::string ShortcutText = {}) {
  return Command(Id, GetLanguageText(Code), std::move(ShortcutText));
}

// The editing command each menu entry sends to the page.
const char* EditingCommand(int Command) {
  switch (Command) {
  case TfrmMain::cmdCut: return "Cut";
  case TfrmMain::cmdCopy: return "Copy";
  case TfrmMain::cmdPaste: return "Paste";
  case TfrmMain::cmdUndo: return "Undo";
  case TfrmMain::cmdRedo: return "Redo";
  case TfrmMain::cmdPrint: return "Print";
  default: return nullptr;
  }
}

bool HasExtension(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  const size_t Dot = Path.rfind('.');
  return Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash + 1);
}

} // namespace

void TfrmMain::WVBrowser1ContextMenuRequested(TContextMenuRequest& Request) {
  if (Request.EditableKnown && Request.Editable) {
    // Text fields keep the engine's menu (its editing entries), without the way into the developer tools.
    for (auto Item = Request.Items.rbegin(); Item != Request.Items.rend(); ++Item)
      if (Item->Name.find("Inspect") != std::string::npos || Item->Name.find("inspect") != std::string::npos)
        Item->Remove = true;
    return;
  }
  const std::string& Choice = Settings().FContextMenu;
  if (Choice == "0") {
    Request.Handled = true;
    return;
  }
  if (Choice != "1") return; // the engine's own menu, as it is
  Request.HostMenu = BrowsePopupMenu();
  Request.HostMenuChosen = [this](int Id) { BrowsePopupMenuClick(Id); };
  Request.Handled = true;
}

TMenu TfrmMain::BrowsePopupMenu() const {
  namespace L = LanguageCode;
  // The language entry has its designed caption until the language table names it, which happens only while
  // it is shown (advanced.allLanguages).
  const bool Languages = IsTrue(Settings().FAllLanguages);
  TMenuEntry Language = Command(cmdLanguage, Languages ? GetLanguageText(L::LanguageMenu) : std::string("Language"));
  Language.Visible = Languages;
  // advanced.disableAboutFrm takes the About entry away; the window still opens through the bridge.
  TMenuEntry About = Command(cmdAbout, L::About);
  About.Visible = !IsTrue(Settings().FDisableAboutFrm);
  return {About,
          MenuSeparator(),
          Language,
          Command(cmdHelp, L::Help),
          MenuSeparator(),
          Command(cmdCut, L::Cut, "Ctrl+X"),
          Command(cmdCopy, L::Copy, "Ctrl+C"),
          Command(cmdPaste, L::Paste, "Ctrl+V"),
          MenuSeparator(),
          Command(cmdUndo, L::Undo, "Ctrl+Z"),
          Command(cmdRedo, L::Redo, "Ctrl+Y"),
          MenuSeparator(),
          Command(cmdHome, L::Home),
          Command(cmdBack, L::Back),
          Command(cmdForward, L::Forward),
          MenuSeparator(),
          Command(cmdTakeScreenshot, L::TakeScreenshot, "Ctrl+Shift+S"),
          Command(cmdPrint, L::Print, "Ctrl+P"),
          MenuSeparator(),
          Command(cmdMinimizeToTray, L::MinimizeToTray),
          Command(cmdExitApplication, L::ExitApplication)};
}

void TfrmMain::BrowsePopupMenuClick(int Command) {
  IBrowserEngine& Engine = Browser();
  if (const char* Editing = EditingCommand(Command)) {
    Engine.SetFocus();
    Engine.ExecuteEditingCommand(Editing);
    return;
  }
  switch (Command) {
  case cmdAbout: About1Click(); break;
  case cmdLanguage: Language1Click(); break;
  case cmdHelp: Help1Click(); break;
  case cmdHome:
    if (!FStartAddress.empty()) Engine.Navigate(FStartAddress);
    break;
  case cmdBack:
    if (Engine.CanGoBack()) Engine.GoBack();
    break;
  case cmdForward:
    if (Engine.CanGoForward()) Engine.GoForward();
    break;
  case cmdTakeScreenshot: TakeScreenshot1Click(); break;
  case cmdMinimizeToTray: MinimizeToTray1Click(); break;
  case cmdExitApplication: ExitApplication(); break;
  default: Trace("BrowsePopupMenuClick: no command ", Command); break;
  }
}

void TfrmMain::Help1Click() {
  const std::string& Website = Settings().FWebsite;
  if (Website.empty()) return;
  switch (StrToIntDef(Settings().FPopupAction, 4)) {
  case 1:
    break;
  case 2:
    BringTheWindowUp();
    Browser().SetFocus();
    Browser().Navigate(Website);
    break;
  case 3:
    OpenUrlInNewBrowserWindow(FPlatform.Shell, Website);
    break;
  default:
    OpenUrlInDefaultBrowser(FPlatform.Shell, FPlatform.Application, Website);
    break;
  }
}

void TfrmMain::TakeScreenshot1Click() {
  TFileDialogOptions Options;
  Options.Title = GetLanguageText(LanguageCode::TakeScreenshot);
  Options.Filters = {{"PNG files (*.png)", {"*.png"}}};
  // Asked before an existing file is replaced: a slip of the keyboard should not cost the user a file.
  Options.OverwritePrompt = true;
  const auto Chosen = FPlatform.Dialogs.SaveFile(Options);
  if (!Chosen || Chosen->empty()) return;
  std::string Path = *Chosen;
  if (!HasExtension(Path)) Path += ".png"; // the dialog's default extension
  // The file is written only once the capture has its bytes, beside its name and moved into place, so a failed
  // capture leaves no empty or half-written picture behind.
  Browser().CapturePreview([this, Path](std::vector<uint8_t> Png) {
    std::string Failure;
    if (Png.empty()) {
      Failure = "the page could not be captured";
    } else {
      try {
        WriteFileReplacing(Path, std::string_view(reinterpret_cast<const char*>(Png.data()), Png.size()));
      } catch (const std::exception& E) {
        Failure = E.what();
      }
    }
    if (Failure.empty()) return;
    Trace("TakeScreenshot1Click: ", Path, ": ", Failure);
    FPlatform.Application.ShowMessage("The screenshot was not saved: " + Failure, TMessageKind::Error);
  });
}

void TfrmMain::Language1Click() {
  // The context menu takes its captions from the active table each time it opens; the other menus register
  // their items with the captions list of their own.
  const TMenuCaptions NoOtherMenus;
  ChangeLanguage(Settings(), FPlatform.Registry, FValues.FRegistryBase, FPlatform.LanguagePicker, NoOtherMenus);
}

void TfrmMain::About1Click() {
  // A new window for each request, shown modally and gone when it closes; nothing is kept between requests.
  TfrmAbout About(FPlatform.Application, FPlatform.Shell, FContent, Settings(), ProgramBuildTime(),
                  [](std::string_view Code) { return GetLanguageText(Code); });
  About.ShowModal();
}

void TfrmMain::MinimizeToTray1Click() { MinimizeToTray(); }

} // namespace Lanternfold
