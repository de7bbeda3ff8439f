// The main window's edge pop-out and drag mode. With the pop-out on, a 200 ms poll watches the mouse pointer:
// touching the chosen edge of the primary monitor's work area brings the window up against that edge, leaving
// the window hides it again through the minimise rule. A frameless window gets a drag panel, shown while Ctrl
// and Alt are held; Ctrl+Alt with the arrow keys moves the window in 5-pixel steps.
#include "Diagnostics.h"
#include "chrome/EdgePopout.h"
#include "frmMain_unit.h"

namespace Lanternfold {

namespace {

enum : unsigned { vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40 };
constexpr int DragKeyStep = 5;

} // namespace

void TfrmMain::UsePopout1Click() {
  FChoices.UsePopOut = !FChoices.UsePopOut;
  SetEdgePoll(FChoices.UsePopOut);
  // A window brought up by the pop-out no longer stays above the others once the pop-out is off.
  if (!FChoices.UsePopOut) FWindow->SetStayOnTop(false);
  UpdateTrayMenu();
}

void TfrmMain::SetEdgePoll(bool On) {
  IApplication& Application = FPlatform.Application;
  if (On && !FMouseTimer) {
    FMouseTimer = Application.SetTimer(EdgePollIntervalMs, [this] { CheckMousePosition(); });
  } else if (!On && FMouseTimer) {
    Application.KillTimer(FMouseTimer);
    FMouseTimer = 0;
    FMouseInForm = false;
  }
}

void TfrmMain::CheckMousePosition() {
  // Bringing the window up may run a nested loop (the window manager's answer); a tick arriving meanwhile is
  // dropped rather than run inside the step.
  if (FMousePolling) return;
  FMousePolling = true;
  IApplication& Application = FPlatform.Application;
  const TEdgePosition Edge = FChoices.Edge;
  const TScreenPoint Pointer = Application.CursorPosition();
  const bool AtEdge = PointerAtEdge(Edge, Pointer, Application.WorkArea(), EdgeMargin(Application.MonitorCount()));
  switch (EdgePollStep(AtEdge, FMouseInForm, PointInRect(Pointer, FWindow->Bounds()))) {
  case TEdgePollAction::BringUp:
    if (Edge == TEdgePosition::Right) Trace("Triggering right edge popup");
    BringTheWindowUp();
    FMouseInForm = true;
    break;
  case TEdgePollAction::Hide:
    // Hides to the tray only when the tray is in use and minimize to tray is on; otherwise the window stays.
    ApplicationMinimize();
    FMouseInForm = false;
    break;
  case TEdgePollAction::None: break;
  }
  FMousePolling = false;
}

bool TfrmMain::DragModeKey(const TAcceleratorKey& Key) {
  if (!(Key.Ctrl && Key.Alt)) return false;
  int DeltaX = 0, DeltaY = 0;
  switch (Key.VirtualKey) {
  case vkLeft: DeltaX = -DragKeyStep; break;
  case vkRight: DeltaX = DragKeyStep; break;
  case vkUp: DeltaY = -DragKeyStep; break;
  case vkDown: DeltaY = DragKeyStep; break;
  default: return false;
  }
  TWindowRect Bounds = FWindow->Bounds();
  Bounds.Left += DeltaX;
  Bounds.Top += DeltaY;
  FWindow->SetBounds(Bounds);
  return true;
}

} // namespace Lanternfold
