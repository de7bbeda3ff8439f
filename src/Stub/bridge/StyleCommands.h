#pragma once
// The bridge's style commands (web.styles.*) and the styles themselves: the built-in styles (GTK style sheets
// compiled into the program as VCLSTYLE resources; "ASHGROVE DARK" is the one there is), a style loaded from a
// file, the name of the active one, and the switch that restarts the program in the chosen style.
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/BridgeRoutes.h"
#include "content/ResourceTable.h"
#include "platform/IApplication.h"

namespace Lanternfold {

// The name getStyle answers while no style is applied (the toolkit's own look).
inline constexpr std::string_view DefaultStyleName = "Default";

// What a style switch needs of the main window.
struct TStyleCommandsHost {
  std::function<std::string()> CurrentAddress;                      // the browser's address (empty: none)
  std::function<void(std::vector<std::string> Arguments)> Restart; // ends the program, then starts it again
};

class TStyleCommands {
public:
  // Styles: where the built-in styles are found and listed. ProgramFolder: what a relative style file path is
  // taken from (ending in "/").
  TStyleCommands(IApplication& Application, const TResourceTable& Styles, std::string ProgramFolder,
                 TStyleCommandsHost Host);
  TBridgeRoutes Routes();

  // Applies the built-in style of that name (compared without regard to case). False, and nothing changes,
  // when there is no such style or its sheet does not parse.
  bool ApplyBuiltInStyle(const std::string& Name);
  // Applies the style sheet in the file at Path. False, and nothing changes, when the file cannot be read, is
  // empty or does not parse. The style is named after the file (its name without the extension).
  bool ApplyStyleFile(const std::string& Path);
  const std::string& ActiveStyle() const { return FActiveStyle; }
  // The built-in styles' names, in the table's order.
  std::vector<std::string> StyleNames() const;

private:
  std::string GetStyle(const nlohmann::json& Request);
  std::string SetStyle(const nlohmann::json& Request);
  std::string ListStyles(const nlohmann::json& Request);
  std::string LoadStyleFromFile(const nlohmann::json& Request);

  IApplication& FApplication;
  const TResourceTable& FStyles;
  std::string FProgramFolder;
  TStyleCommandsHost FHost;
  std::string FActiveStyle{DefaultStyleName};
};

} // namespace Lanternfold
