// The main window's browser: engine preparation, creation and waiting, configuration once created, the
// scripts run at each navigation milestone and the caption that follows the page title.
#include <chrono>
#include <ctime>

#include "BrowserRules.h"
#include "Diagnostics.h"
#include "TextUtils.h"
#include "content/Utilities.h"
#include "frmMain_unit.h"

namespace Lanternfold {

namespace {

// Timer1 polls the engine every 300 ms for up to 5000 ms after FWaitStart. Timer2 advances the
// progress bar by one step every 20 ms, so one sweep from 0 to 100 and back to 0 takes about 2
// seconds.
constexpr unsigned Timer1Interval = 300;
constexpr uint64_t EngineWaitLimitMs = 5000;
constexpr unsigned Timer2Interval = 20;

// Formats the current local time with a strftime pattern, such as "%x %X" for a date and time, for
// the memo lines.
std::string NowText(const char* Format) {
  std::time_t Now = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Now, &Local);
  char Buffer[64];
  std::strftime(Buffer, sizeof Buffer, Format, &Local);
  return Buffer;
}

} // namespace

void TfrmMain::PrepareBrowserEngine() {
  IBrowserEngine& Engine = Browser();
  Engine.SetDeveloperToolsEnabled(IsTrue(Settings().FDeveloper));
  // Without an installed runtime, no environment is created. A cancelled dialog and an accepted
  // one both set FTerminating, which makes FormShow return at once.
  if (Engine.InstalledRuntimeVersion().empty()) {
    if (!FPlatform.Application.ShowRuntimeInstallDialog(LanguageText("0658"), LanguageText("0659"),
                                                        LanguageText("0660"))) {
      FTerminating = true; // Cancel: end without another word
      return;
    }
    FPlatform.Application.ShowMessage("Please install WebView2 Runtime and restart the application.",
                                      TMessageKind::Information);
    FTerminating = true;
    return;
  }
  // The environment is created with the profile's user data folder and with browser arguments
  // built from the settings.
  Engine.CreateEnvironment({UserDataFolder(FValues), BuildBrowserArguments(Settings())});
}

void TfrmMain::ChooseStartAddress() {
  FStartAddress = Lanternfold::ChooseStartAddress(ParseCommandLine(FPlatform.Environment.Arguments()),
                                                 Settings().FHomePage);
}

void TfrmMain::FormShow() {
  if (FTerminating) return;
  if (!FFadeStarted) {
    // The window was made transparent at start: one second after the first show it gets its background picture
    // or fades in over 500 ms. Later shows find the window opaque and the picture in place, so they skip this.
    FFadeStarted = true;
    FPlatform.Application.Post([this] { StartFadeIn(); }, FadeInDelayMs);
  }
  // A created browser needs nothing more. An initialization error is shown instead of waiting.
  // Otherwise the progress bar starts, and the browser is created now or once Timer1 sees the
  // environment ready.
  IBrowserEngine& Engine = Browser();
  if (Engine.BrowserCreated()) return;
  const std::string Error = Engine.InitializationErrorText();
  if (!Error.empty()) {
    FPlatform.Application.ShowMessage(Error, TMessageKind::Error);
    return;
  }
  StartProgress();
  if (Engine.EnvironmentReady()) {
    CreateBrowserNow();
    return;
  }
  // FWaitStart is the start of the wait that Timer1Timer measures. The !FTimer1 check keeps a
  // repeated show from arming a second timer.
  FWaitStart = FPlatform.Application.TickCount();
  if (!FTimer1) FTimer1 = FPlatform.Application.SetTimer(Timer1Interval, [this] { Timer1Timer(); });
}

void TfrmMain::Timer1Timer() {
  // Timer1 works as a one-shot: each tick kills it and re-arms it only while the engine is not
  // ready. Example: with a wait started at tick 1000, a tick at 6000 re-arms (5000 <= 5000), and
  // one at 6300 gives up.
  FPlatform.Application.KillTimer(FTimer1);
  FTimer1 = 0;
  IBrowserEngine& Engine = Browser();
  if (Engine.EnvironmentReady()) {
    CreateBrowserNow();
    return;
  }
  if (FPlatform.Application.TickCount() - FWaitStart <= EngineWaitLimitMs) {
    FTimer1 = FPlatform.Application.SetTimer(Timer1Interval, [this] { Timer1Timer(); });
    return;
  }
  StopProgress();
  const std::string Error = Engine.InitializationErrorText();
  FPlatform.Application.ShowMessage(
      Error.empty() ? "WebView2 failed to start. The browser engine could not be initialized."
                    : "WebView2 failed to start: " + Error,
      TMessageKind::Error);
}

void TfrmMain::CreateBrowserNow() { Browser().CreateBrowser(*this); }

void TfrmMain::StartProgress() {
  FWindow->SetProgressPosition(FProgressPosition);
  FWindow->SetProgressVisible(true);
  if (!FTimer2)
    FTimer2 = FPlatform.Application.SetTimer(Timer2Interval, [this] {
      // The position counts 0, 1, …, 100 and then wraps to 0.
      FProgressPosition = FProgressPosition >= 100 ? 0 : FProgressPosition + 1;
      FWindow->SetProgressPosition(FProgressPosition);
    });
}

void TfrmMain::StopProgress() {
  FWindow->SetProgressVisible(false);
  FPlatform.Application.KillTimer(FTimer2);
  FTimer2 = 0;
}

void TfrmMain::WVBrowser1InitializationError(const std::string& ErrorText) {
  FPlatform.Application.ShowMessage(ErrorText, TMessageKind::Error);
}

void TfrmMain::WVBrowser1AfterCreated() {
  IBrowserEngine& Engine = Browser();
  const TProjectItem& S = Settings();
  try {
    // A zoom text that cannot be parsed throws here; only the zoom is skipped, and the rest of the
    // setup still runs.
    Engine.SetZoomFactor(ParseZoomFactor(S.FZoomFactor, UserDecimalSeparator()));
  } catch (const std::exception& E) {
    Trace("WVBrowser1AfterCreated: zoom not applied: ", E.what()); // the default zoom stays
  }
  Engine.SetVirtualHostNameToFolderMapping("web.server", FValues.FApplicationFolder);
  // A web homePage is the site the application chose to show: its documents are the application's own.
  if (IsWebUrl(S.FHomePage)) Engine.AddTrustedOrigin(S.FHomePage);
  // A colour scheme other than these three exact texts leaves the engine's own preference.
  if (S.FBrowserColorScheme == "Auto")
    Engine.SetPreferredColorScheme(TColorScheme::Auto);
  else if (S.FBrowserColorScheme == "Dark")
    Engine.SetPreferredColorScheme(TColorScheme::Dark);
  else if (S.FBrowserColorScheme == "Light")
    Engine.SetPreferredColorScheme(TColorScheme::Light);
  Engine.AddWebResourceRequestedFilter("file:///*");
  // The status bar is switched off first, then back on only when FUseStatusBar is true.
  Engine.SetStatusBarEnabled(false);
  if (IsTrue(S.FUseStatusBar)) Engine.SetStatusBarEnabled(true);
  // The scan for files beside the program has to finish before the first navigation, so that its
  // requests can find those files.
  CompletePackagedContent();
  if (!FStartAddress.empty()) Engine.Navigate(FStartAddress);
}

void TfrmMain::WVBrowser1NavigationStarting(const std::string& Uri) {
  MemoLine("--- NAV STARTING --- " + NowText("%x %X"));
  MemoLine("--- URL --- " + Uri);
  // Every navigation start injects the client script, followed by the settings' own script when
  // one is set, in a single ExecuteScript call.
  std::vector<std::string> Items{ClientScript()};
  if (!Settings().FJavaScript.empty()) Items.push_back(Settings().FJavaScript);
  Browser().ExecuteScript(JoinScriptItems(Items));
}

void TfrmMain::WVBrowser1ContentLoading() {
  MemoLine("\xF0\x9F\x9A\x80 PAGE LOAD STARTED: " + NowText("%X"));
  MemoLine(std::string(40, '-'));
}

void TfrmMain::WVBrowser1DOMContentLoaded() {
  MemoLine("\xF0\x9F\x93\x84 DOM CONTENT LOADED: " + NowText("%X"));
  std::vector<std::string> Items;
  if (!Settings().FJavaScript2.empty()) Items.push_back(Settings().FJavaScript2);
  // ShowAboutScript always runs after the settings' second script.
  Items.emplace_back(ShowAboutScript);
  Browser().ExecuteScript(JoinScriptItems(Items));
}

void TfrmMain::WVBrowser1NavigationCompleted(bool Success) {
  Trace("WVBrowser1NavigationCompleted: ", Success ? "success " : "failure ", Browser().Source());
  MemoLine("--- NAV COMPLETE --- " + NowText("%x %X"));
  // FBrowserExpanded limits the user agent change to the first completed navigation.
  if (!FBrowserExpanded) {
    FBrowserExpanded = true;
    if (!Settings().FUserAgent.empty()) Browser().SetUserAgent(Settings().FUserAgent);
  }
  FWindow->SetProgressVisible(false); // its timer keeps running
  std::vector<std::string> Items;
  if (!Settings().FJavaScript3.empty()) Items.push_back(Settings().FJavaScript3);
  Items.emplace_back(BodyEndComment);
  const std::string Script = JoinScriptItems(Items);
  // A joined script that is only whitespace is not sent to the engine.
  if (!Trim(Script).empty()) Browser().ExecuteScript(Script);
}

void TfrmMain::WVBrowser1DocumentTitleChanged() {
  const TProjectItem& S = Settings();
  // The caption is derived from the title type, the configured window title, the page's title and
  // the current caption.
  FWindow->SetCaption(CaptionForTitle(S.FTitleType, S.FWinTitle, Browser().DocumentTitle(), FWindow->Caption()));
  MemoLine("\xE2\x9C\x85 PAGE LOAD COMPLETED: " + NowText("%X"));
  MemoLine(std::string(40, '='));
  MemoLine("");
}

} // namespace Lanternfold
