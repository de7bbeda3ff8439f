/*
 * Works out what the About window shows from the project settings, a language lookup and a build
 * time, and runs that window. MakeAboutContent fills every label with fixed positions and fonts.
 * TfrmAbout computes that content, asks the application for its window, and then loads the two
 * optional pictures from the content store. The click handlers pass addresses to the shell.
 * AboutRoutes wraps a show callback as a bridge route that answers the page with a script.
 */
#include "forms/AboutForm.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "Diagnostics.h"
#include "HostError.h"
#include "TextUtils.h"
#include "bridge/BridgeRequest.h"
#include "bridge/BridgeScripts.h"
#include "content/ContentStore.h"
#include "platform/IApplication.h"
#include "platform/IShell.h"
#include "settings/Language.h"
#include "settings/ProjectManager.h"

namespace Lanternfold {

// Each ASCII letter moves 13 places within its case, modulo 26: 'a' (0) becomes 'n' (13), and 'n'
// gives 26 % 26 = 0, which is 'a'.
std::string RotateLetters(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result) {
    if (C >= 'a' && C <= 'z') C = static_cast<char>('a' + (C - 'a' + 13) % 26);
    else if (C >= 'A' && C <= 'Z') C = static_cast<char>('A' + (C - 'A' + 13) % 26);
  }
  return Result;
}

std::string FormatLocalDateTime(int64_t Seconds) {
  const std::time_t Time = static_cast<std::time_t>(Seconds);
  std::tm Local{};
  // Seconds that localtime_r cannot convert give an empty string.
  if (!localtime_r(&Time, &Local)) return {};
  char Buffer[128];
  // strftime returns 0 when the text does not fit in 128 bytes, so the result is then empty.
  const size_t Length = std::strftime(Buffer, sizeof Buffer, "%x %X", &Local);
  return std::string(Buffer, Length);
}

std::string_view FileNamePart(std::string_view Path) {
  // Both separators count: "C:\pics\logo.png" and "pics/logo.png" both give "logo.png", and a
  // setting that ends in a separator gives an empty name.
  const size_t Separator = Path.find_last_of("/\\");
  return Separator == std::string_view::npos ? Path : Path.substr(Separator + 1);
}

// "abtbrand-" with "img/logo.png" gives "abtbrand-logo.png".
std::string AboutImageName(std::string_view Prefix, std::string_view Setting) {
  return std::string(Prefix) + std::string(FileNamePart(Setting));
}

namespace {

// A 3-D label of the window: light-raised text, one-pixel shift, no border, no ellipsis, drawn over the panel.
TAboutLabel Label3D(std::string Caption, int Left, int Top, std::string Font, bool UseStyleColors) {
  TAboutLabel Result;
  Result.Left = Left;
  Result.Top = Top;
  TLabel3D& L = Result.Label;
  L.Caption = std::move(Caption);
  L.FontName = std::move(Font);
  L.FontSize = 12; // pixels
  L.FontColor = 0x000000;
  L.Transparent = true;
  L.ShowAccelChar = false;
  L.TextStyle = TTextStyle::tsLightRaised;
  L.Shift = 1;
  L.Border = false;
  L.SetEllipsesStyle(TEllipsesStyle::esNone);
  // The setting decides whether visual-style colours replace FontColor, unlike the company URL,
  // which forces them off.
  L.SetUseStyleColors(UseStyleColors);
  return Result;
}

} // namespace

TAboutContent MakeAboutContent(const TProjectItem& S, int64_t BuildTime, const TLanguageLookup& Language) {
  // One setting applies to every 3-D label below.
  const bool StyleColors = IsTrue(S.FUseStyleFontColor);
  TAboutContent C;
  C.Caption = S.FAppTitle + " " + S.FVersion;

  // All labels share the left edge 84 and stack at tops 22, 56, 78, 102, 149 and 168.
  C.Title = Label3D(S.FAppTitle, 84, 22, "Tahoma", StyleColors);
  C.Title.Label.FontSize = 24;
  C.Title.Bold = true;
  C.Title.Label.BorderType = TBorderType::btRecessed;
  C.Version = Label3D(S.FVersion, 84, 56, "Tahoma", StyleColors);

  // A non-empty appCompileTime setting is shown as given, in place of the formatted build time.
  const std::string When = S.FAppCompileTime.empty() ? FormatLocalDateTime(BuildTime) : S.FAppCompileTime;
  C.Date = Label3D(Language(LanguageCode::Compiled) + When, 84, 78, "Tahoma", StyleColors);

  // Language prefix, the product name with its letters rotated back, the builder setting and the
  // core version.
  C.Product = Label3D(Language(LanguageCode::CreatedWith) + RotateLetters(ScrambledProductName) + S.FBuilder +
                          " - Core: " + std::string(CoreVersion),
                      84, 102, "Arial", StyleColors);
  C.Product.Label.LabelStyle = TLabelStyle::lsWWWAddress;
  C.Product.Label.Address = std::string(ProductWebPage);
  // The product line is hidden when noBranding is true.
  C.Product.Visible = !IsTrue(S.FNoBranding);

  C.Copyright = Label3D(S.FCopyright, 84, 149, "Tahoma", StyleColors);

  // A plain label: flat, bold, blue whatever the visual style says.
  TAboutLabel& Url = C.CompanyUrl;
  Url.Left = 84;
  Url.Top = 168;
  Url.Bold = true;
  Url.Plain = true;
  Url.Label.Caption = S.FWebsite;
  Url.Label.FontName = "Tahoma";
  Url.Label.FontSize = 12;
  Url.Label.FontColor = 0xFF0000;
  Url.Label.Transparent = true;
  Url.Label.ShowAccelChar = false;
  Url.Label.SetUseStyleColors(false);

  C.ButtonCaption = Language(LanguageCode::Continue);
  return C;
}

TfrmAbout::TfrmAbout(IApplication& Application, IShell& Shell, const TContentStore& Content,
                     const TProjectItem& Settings, int64_t BuildTime, const TLanguageLookup& Language)
    : FApplication(Application), FShell(Shell), FStore(Content) {
  FContent = MakeAboutContent(Settings, BuildTime, Language);
  FWebSiteUrl = Settings.FWebsite;
  // The window must exist before LoadImage runs, because LoadImage calls FWindow->SetImage.
  FWindow = FApplication.CreateAboutWindow(*this);
  LoadImage(TAboutImage::Brand, BrandImagePrefix, Settings.FAboutBrandImage);
  LoadImage(TAboutImage::Background, BackImagePrefix, Settings.FAboutBackImg);
}

TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::LoadImage(TAboutImage Which, std::string_view Prefix, const std::string& Setting) {
  // An empty setting means no picture and no message.
  if (Setting.empty()) return;
  const std::string Name = AboutImageName(Prefix, Setting);
  // The throw reports a picture the window rejects; a false result from the store shows the error
  // box naming the packaged file.
  const bool Loaded = FStore.LoadImageFromVFS(Name, [&](std::span<const uint8_t> Bytes) {
    if (!FWindow->SetImage(Which, Bytes)) throw EHostError("not a picture the window can show");
  });
  if (!Loaded)
    FApplication.ShowMessage("Failed to load image from VFS. Check if " + Name + " exists in the zip archive.",
                             TMessageKind::Error);
}

void TfrmAbout::ShowModal() { FWindow->ShowModal(FContent); }

void TfrmAbout::ProductLineClick() {
  // A page the shell cannot open leaves nothing to show.
  FShell.OpenTarget(std::string(ProductWebPage));
}

void TfrmAbout::CompanyUrlClick() {
  // Opens only when LinkTarget yields an address for the website setting.
  if (const auto Target = LinkTarget(TLabelStyle::lsWWWAddress, FWebSiteUrl)) FShell.OpenTarget(*Target);
}

TBridgeRoutes AboutRoutes(std::function<void()> ShowAbout) {
  return {{"web.app.showAbout", [ShowAbout = std::move(ShowAbout)](const TBridgeCall& Call) -> std::string {
             const std::string CallbackId = RequestText(Call.Request, "callbackId");
             // Without a callbackId, ShowAbout is never called and the page gets an empty answer.
             if (CallbackId.empty()) return {};
             bool Shown = true;
             try {
               ShowAbout();
             } catch (const std::exception& E) {
               Trace("web.app.showAbout: ", E.what());
               Shown = false;
             }
             // The answer script carries the callback id and whether the window was shown.
             return AnswerScript(CallbackId, {ScriptBool(Shown)});
           }}};
}

} // namespace Lanternfold
