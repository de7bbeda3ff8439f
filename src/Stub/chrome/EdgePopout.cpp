/*
 * Holds the edge pop-out's toolkit-free decisions: the edge margin, whether the pointer is at the
 * chosen work-area edge or inside a rectangle, and which action a poll step takes.
 */
#include "chrome/EdgePopout.h"

namespace Lanternfold {

int EdgeMargin(int MonitorCount) { return MonitorCount > 1 ? 10 : 0; }

bool PointerAtEdge(TEdgePosition Edge, TScreenPoint Pointer, const TWindowRect& WorkArea, int Margin) {
  switch (Edge) {
  case TEdgePosition::Left: return Pointer.X <= WorkArea.Left + Margin;
  case TEdgePosition::Top: return Pointer.Y <= WorkArea.Top + Margin;
  // Example: Left 0, Width 1920 and Margin 10 count any X of 1908 or more.
  case TEdgePosition::Right: return Pointer.X >= WorkArea.Left + WorkArea.Width - Margin - 2;
  case TEdgePosition::Bottom: return Pointer.Y >= WorkArea.Top + WorkArea.Height - Margin;
  }
  return false;
}

bool PointInRect(TScreenPoint Point, const TWindowRect& Rect) {
  return Point.X >= Rect.Left && Point.X < Rect.Left + Rect.Width && Point.Y >= Rect.Top &&
         Point.Y < Rect.Top + Rect.Height;
}

TEdgePollAction EdgePollStep(bool AtEdge, bool MouseInForm, bool PointerInWindow) {
  // The window is brought up only when it is not already up. It is hidden only after the pointer
  // has left both the edge and the window.
  if (AtEdge && !MouseInForm) return TEdgePollAction::BringUp;
  if (!AtEdge && MouseInForm && !PointerInWindow) return TEdgePollAction::Hide;
  return TEdgePollAction::None;
}

} // namespace Lanternfold
