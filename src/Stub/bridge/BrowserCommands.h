#pragma once
// The bridge's browser commands (web.browser.*): navigation and history, the start address, reload (also
// without the cache), stop, the current address and the document title, the user agent, and the zoom factor
// as text in the user's regional number format.
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/BridgeRoutes.h"
#include "platform/IBrowserEngine.h"
#include "platform/IProcessEnvironment.h"

namespace Lanternfold {

// The zoom factor as the page reads it: the shortest general form with up to 15 significant digits ("1",
// "1.25"), written with DecimalSeparator.
std::string ZoomText(double Factor, std::string_view DecimalSeparator);
// A zoom factor from a page's text in the same format (blanks around it allowed). Nothing when the text is not
// a number in that format, or not a positive finite one (the browser has no zoom of 0 or less).
std::optional<double> ZoomFromText(std::string_view Text, std::string_view DecimalSeparator);

class TBrowserCommands {
public:
  // Browser: the main window's browser. StartAddress: the address settled at start-up, for "home".
  TBrowserCommands(IBrowserEngine& Browser, const IProcessEnvironment& Environment,
                   std::function<std::string()> StartAddress);
  TBridgeRoutes Routes();

private:
  // Runs one handler: see the definition for the frame every request goes through.
  using TWork = std::function<std::string()>;
  std::string Handle(const nlohmann::json& Request, std::string_view Failure, const TWork& Work);
  std::string HandleWith(const nlohmann::json& Request, std::string_view Field, std::string_view Failure,
                         const std::function<std::string(const nlohmann::json& Value)>& Work);
  // Runs Action on a browser that exists; a browser not yet created does nothing.
  void OnBrowser(const std::function<void(IBrowserEngine&)>& Action);

  IBrowserEngine& FBrowser;
  const IProcessEnvironment& FEnvironment;
  std::function<std::string()> FStartAddress;
};

} // namespace Lanternfold
