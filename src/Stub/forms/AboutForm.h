#pragma once
// The About window's logic (TfrmAbout): what it shows, worked out from the settings, the language table, the
// packaged files and the program's build time, and what its two links open. The window itself is a platform
// IAboutWindow; TfrmMain::About1Click creates one of these for each request, shows it modally and drops it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/BridgeRoutes.h"
#include "platform/IAboutWindow.h"

namespace Lanternfold {

class IApplication;
class IShell;
class TContentStore;
struct TProjectItem;

// Every Latin letter replaced by the letter 13 places further on in its alphabet (wrapping round); other
// characters are kept. Applying it twice gives the text back.
std::string RotateLetters(std::string_view Text);

// The packaging product's name as the program stores it (letters rotated), its web page, and the core version
// the product line names.
inline constexpr std::string_view ScrambledProductName = "Ynagreasbyq";
inline constexpr std::string_view ProductWebPage = "https://lanternfold.example/";
inline constexpr std::string_view CoreVersion = "2026.04.01.1140";

// When the running program was built, in seconds since 1970-01-01 UTC: the time the build wrote into the
// program (an ELF file has no link time stamp of its own).
int64_t ProgramBuildTime();

// Seconds since 1970-01-01 UTC as local time, in the locale's date and time forms ("%x %X").
std::string FormatLocalDateTime(int64_t Seconds);

// The file-name part of a setting: the text after its last "/" or "\".
std::string_view FileNamePart(std::string_view Path);

// The packaged file a picture setting names: Prefix + the setting's file-name part.
std::string AboutImageName(std::string_view Prefix, std::string_view Setting);
inline constexpr std::string_view BrandImagePrefix = "abtbrand-";
inline constexpr std::string_view BackImagePrefix = "abtbackimg-";

// The language text of a code (the active table, else English).
using TLanguageLookup = std::function<std::string(std::string_view Code)>;

// What the window shows, from the settings. BuildTime is used when appCompileTime is empty.
TAboutContent MakeAboutContent(const TProjectItem& Settings, int64_t BuildTime, const TLanguageLookup& Language);

class TfrmAbout : public IAboutWindowEvents {
public:
  TfrmAbout(IApplication& Application, IShell& Shell, const TContentStore& Content, const TProjectItem& Settings,
            int64_t BuildTime, const TLanguageLookup& Language);
  ~TfrmAbout() override;
  TfrmAbout(const TfrmAbout&) = delete;
  TfrmAbout& operator=(const TfrmAbout&) = delete;

  // Shows the window modally; returns when it has closed.
  void ShowModal();
  // lbl30Click: opens the packaging product's web page.
  void ProductLineClick() override;
  // lblCompanyUrlClick: opens webSiteUrl.
  void CompanyUrlClick() override;

  const TAboutContent& Content() const { return FContent; }
  const std::string& WebSiteUrl() const { return FWebSiteUrl; }

private:
  // Loads the packaged picture Prefix + file name of Setting into the window; a picture that is missing or
  // cannot be decoded shows the message box and leaves that picture empty.
  void LoadImage(TAboutImage Which, std::string_view Prefix, const std::string& Setting);

  IApplication& FApplication;
  IShell& FShell;
  const TContentStore& FStore;
  TAboutContent FContent;
  std::string FWebSiteUrl;
  std::unique_ptr<IAboutWindow> FWindow;
};

// The route of web.app.showAbout: ShowAbout shows the About window modally and returns when it has closed; the
// answer is true then, false when showing it failed. A request without callbackId is not acted on.
TBridgeRoutes AboutRoutes(std::function<void()> ShowAbout);

} // namespace Lanternfold
