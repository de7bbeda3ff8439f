// The main window's keyboard: keys that reach the browser go through these steps in order before the page sees
// them. F1 is Help, Alt+W the address prompt, Ctrl+Alt shows the drag panel, Escape may close the program, and
// the keys that would open the engine's developer tools, source view, print and new windows are kept from it
// unless the application is in developer mode.
#include "TextUtils.h"
#include "frmMain_unit.h"
#include "settings/Language.h"

namespace Lanternfold {

namespace {

enum : unsigned {
  vkEscape = 27, vkDelete = 46, vkC = 67, vkE = 69, vkI = 73, vkJ = 74, vkN = 78, vkO = 79, vkP = 80, vkU = 85,
  vkW = 87, vkF1 = 112, vkF4 = 115, vkF12 = 123
};

// A modifier's state in a key rule: it must be held, must not be, or is not looked at.
enum class TState { Down, Up, Any };

bool Matches(TState State, bool Held) { return State == TState::Any || (State == TState::Down) == Held; }

struct TKeyRule {
  unsigned Key;
  TState Ctrl, Shift, Alt;
};

// The developer keys, in the order they are tested.
constexpr TState D = TState::Down, U = TState::Up, A = TState::Any;
constexpr TKeyRule DeveloperKeys[] = {
    {vkF12, A, A, A},    // developer tools
    {vkC, D, D, A},      // inspect element
    {vkJ, D, D, A},      // console
    {vkI, D, D, A},      // developer tools
    {vkU, D, U, A},      // view source
    {vkEscape, U, D, A}, // task manager
    {vkDelete, D, D, A}, // clear browsing data
    {vkP, D, D, A},      // print with the system dialog
    {vkE, D, D, A},      // search
    {vkO, D, D, A},      // bookmarks
    {vkF4, A, A, D},     // close the window
    {vkN, D, D, A},      // new private window
};

} // namespace

void TfrmMain::WVBrowser1AcceleratorKeyPressed(TAcceleratorKey& Key) {
  const TProjectItem& S = Settings();
  // 1. Help.
  if (Key.VirtualKey == vkF1) {
    Key.Handled = true;
    Help1Click();
    return;
  }
  // 2. The address prompt; the key is kept from the page whether the prompt is on or not.
  if (Key.VirtualKey == vkW && Key.Alt && !Key.Ctrl) {
    Key.Handled = true;
    if (LowerCase(S.FUseUrlInput) != "true") return;
    std::string Address;
    if (FPlatform.Dialogs.ShowUrlInputDialog(GetLanguageText(LanguageCode::UrlPromptTitle),
                                             GetLanguageText(LanguageCode::UrlPromptText), Address))
      Browser().Navigate(Address);
    return;
  }
  // 3. Ctrl and Alt together show the drag panel; any other key hides it. With the panel up, Ctrl+Alt and an
  //    arrow key moves the window by 5 pixels and goes no further; other keys go on through the steps.
  if (FDragPanel) {
    FDragPanel(Key.Ctrl && Key.Alt);
    if (DragModeKey(Key)) {
      Key.Handled = true;
      return;
    }
  }
  // 4. Escape closes the program when the application asks for it; the key itself goes on to the page.
  if (Key.VirtualKey == vkEscape && IsTrue(S.FEscExit)) {
    FExitRequested = true;
    FPlatform.Application.Post([this] { FWindow->Close(); });
    return;
  }
  // 5. The developer keys.
  for (const TKeyRule& Rule : DeveloperKeys)
    if (Key.VirtualKey == Rule.Key && Matches(Rule.Ctrl, Key.Ctrl) && Matches(Rule.Shift, Key.Shift) &&
        Matches(Rule.Alt, Key.Alt)) {
      Key.Handled = !IsTrue(S.FDeveloper);
      return;
    }
  // 6. Every other key is the page's.
}

} // namespace Lanternfold
