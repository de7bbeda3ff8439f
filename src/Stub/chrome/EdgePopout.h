#pragma once
// The edge pop-out's rules without a toolkit: when the mouse pointer counts as being at the chosen edge of the
// primary monitor's work area, when it is inside the window, and what one step of the 200 ms poll does.
#include "chrome/WindowChrome.h"
#include "platform/IApplication.h"

namespace Lanternfold {

inline constexpr unsigned EdgePollIntervalMs = 200;

// The margin inside the work area that still counts as the edge: 10 pixels with several monitors, else none.
int EdgeMargin(int MonitorCount);
// Whether the pointer is at the edge. Right and bottom are the work area's exclusive bounds; the right edge has
// 2 pixels more tolerance than the others.
bool PointerAtEdge(TEdgePosition Edge, TScreenPoint Pointer, const TWindowRect& WorkArea, int Margin);
// Left and top inclusive, right and bottom exclusive.
bool PointInRect(TScreenPoint Point, const TWindowRect& Rect);

// What a poll step does.
enum class TEdgePollAction { None, BringUp, Hide };
// MouseInForm: the poll brought the window up and the pointer has not left it since.
TEdgePollAction EdgePollStep(bool AtEdge, bool MouseInForm, bool PointerInWindow);

} // namespace Lanternfold
