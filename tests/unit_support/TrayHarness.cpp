// Drives the GTK tray icon backend the way the host does and prints what it sees, one line per event, so that a
// script can check it from outside against a stand-in for the desktop's tray.
//
// Usage: lanternfold_tray_harness [--icon FILE] [--hint TEXT] [--timeout SECONDS] [--report]
//
// The icon is shown at once with a small menu (a command with an image, a separator, a check item, a submenu of
// two radio items, a disabled and a hidden item, "Hide Icon" and "Exit"). Printed lines:
//   state backend=<none|sni|legacy> available=<0|1>   at start and whenever either changes
//   activate                                         the desktop's primary action
//   click <id>                                       a menu choice; "Hide Icon" (6) hides the icon, "Exit" (7) ends
// With --report the harness ends after its first state line.
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <tuple>
#include <string>
#include <vector>

#include "platform/gtk/GtkTrayIcon.h"

namespace {

using namespace Lanternfold;

void Print(const std::string& Line) {
  std::fwrite(Line.data(), 1, Line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

const char* BackendName(TGtkTrayIcon::TBackend Backend) {
  switch (Backend) {
  case TGtkTrayIcon::TBackend::StatusNotifierItem: return "sni";
  case TGtkTrayIcon::TBackend::Legacy: return "legacy";
  default: return "none";
  }
}

TMenu HarnessMenu(const std::string& Image) {
  TMenu Menu;
  TMenuEntry Show;
  Show.Id = 1;
  Show.Caption = "&Show Window";
  Show.Image = Image;
  Menu.push_back(Show);
  Menu.push_back(MenuSeparator());
  TMenuEntry Check;
  Check.Id = 2;
  Check.Kind = TMenuEntryKind::Check;
  Check.Caption = "Start Minimized";
  Check.Checked = true;
  Menu.push_back(Check);
  TMenuEntry Position;
  Position.Id = 10;
  Position.Caption = "Position";
  for (const auto& [Id, Caption, Checked] : {std::tuple{3, "Left", true}, std::tuple{4, "Right", false}}) {
    TMenuEntry Radio;
    Radio.Id = Id;
    Radio.Kind = TMenuEntryKind::Radio;
    Radio.Caption = Caption;
    Radio.Checked = Checked;
    Radio.RadioGroup = 1;
    Position.Items.push_back(Radio);
  }
  Menu.push_back(Position);
  TMenuEntry Disabled;
  Disabled.Id = 5;
  Disabled.Caption = "Disabled Entry";
  Disabled.Enabled = false;
  Menu.push_back(Disabled);
  TMenuEntry Hidden;
  Hidden.Id = 8;
  Hidden.Caption = "Hidden Entry";
  Hidden.Visible = false;
  Menu.push_back(Hidden);
  TMenuEntry Hide;
  Hide.Id = 6;
  Hide.Caption = "Hide Icon";
  Menu.push_back(Hide);
  TMenuEntry Exit;
  Exit.Id = 7;
  Exit.Caption = "Exit";
  Menu.push_back(Exit);
  return Menu;
}

class THarness : public ITrayIconEvents {
public:
  explicit THarness(TGtkTrayIcon& Tray) : FTray(Tray) {}
  // Each event first reports a changed state, so that the state it came in is on record.
  void TrayIconActivate() override {
    ReportState();
    Print("activate");
  }
  void TrayMenuClick(int Id) override {
    ReportState();
    Print("click " + std::to_string(Id));
    if (Id == 6) FTray.SetVisible(false);
    if (Id == 7) gtk_main_quit();
  }
  // Prints the state line when the backend or the availability changed; true when it printed.
  bool ReportState() {
    const std::string Line = std::string("state backend=") + BackendName(FTray.Backend()) +
                             " available=" + (FTray.Available() ? "1" : "0");
    if (Line == FLast) return false;
    FLast = Line;
    Print(Line);
    return true;
  }

private:
  TGtkTrayIcon& FTray;
  std::string FLast;
};

} // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::string IconFile, Hint = "Tray Harness";
  int Timeout = 60;
  bool Report = false;
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg == "--icon" && I + 1 < argc) IconFile = argv[++I];
    else if (Arg == "--hint" && I + 1 < argc) Hint = argv[++I];
    else if (Arg == "--timeout" && I + 1 < argc) Timeout = std::stoi(argv[++I]);
    else if (Arg == "--report") Report = true;
  }
  std::string Image;
  if (!IconFile.empty()) {
    std::ifstream In(IconFile, std::ios::binary);
    Image.assign(std::istreambuf_iterator<char>(In), {});
  }
  int Result = 0;
  {
    TGtkTrayIcon Tray;
    THarness Harness(Tray);
    Tray.SetEvents(&Harness);
    Tray.SetHint(Hint);
    Tray.SetIcon({reinterpret_cast<const uint8_t*>(Image.data()), Image.size()});
    Tray.SetMenu(HarnessMenu(Image));
    Tray.SetVisible(true);
    Harness.ReportState();
    if (!Report) {
      g_timeout_add(50, [](gpointer Data) -> gboolean {
        static_cast<THarness*>(Data)->ReportState();
        return G_SOURCE_CONTINUE;
      }, &Harness);
      g_timeout_add_seconds(Timeout, [](gpointer Data) -> gboolean {
        Print("timeout");
        *static_cast<int*>(Data) = 2;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      }, &Result);
      gtk_main();
    }
  }
  return Result;
}
