// Keys on WebKitGTK: a key pressed while the view has the focus reaches the host's handler before the view
// passes it to the page ("key-press-event" runs connected handlers before the view's own). The key is named by
// its Windows virtual-key code, read from the key's unshifted symbol, so Shift+1 is still key "1". Releases
// are not reported: a command must not run twice for one stroke.
#include "WebKitEngine.h"

namespace Lanternfold {

namespace {

// The virtual-key code of an unshifted key symbol; 0 for keys the host has no name for.
unsigned VirtualKeyOf(guint Symbol) {
  if (Symbol >= GDK_KEY_a && Symbol <= GDK_KEY_z) return 'A' + (Symbol - GDK_KEY_a);
  if (Symbol >= GDK_KEY_A && Symbol <= GDK_KEY_Z) return 'A' + (Symbol - GDK_KEY_A);
  if (Symbol >= GDK_KEY_0 && Symbol <= GDK_KEY_9) return '0' + (Symbol - GDK_KEY_0);
  if (Symbol >= GDK_KEY_F1 && Symbol <= GDK_KEY_F24) return 112 + (Symbol - GDK_KEY_F1);
  switch (Symbol) {
  case GDK_KEY_BackSpace: return 8;
  case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: return 9;
  case GDK_KEY_Return: case GDK_KEY_KP_Enter: return 13;
  case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return 16;
  case GDK_KEY_Control_L: case GDK_KEY_Control_R: return 17;
  case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: return 18;
  case GDK_KEY_Escape: return 27;
  case GDK_KEY_space: return 32;
  case GDK_KEY_Page_Up: return 33;
  case GDK_KEY_Page_Down: return 34;
  case GDK_KEY_End: return 35;
  case GDK_KEY_Home: return 36;
  case GDK_KEY_Left: return 37;
  case GDK_KEY_Up: return 38;
  case GDK_KEY_Right: return 39;
  case GDK_KEY_Down: return 40;
  case GDK_KEY_Insert: return 45;
  case GDK_KEY_Delete: return 46;
  default: return 0;
  }
}

} // namespace

bool TWebKitEngine::KeyPressed(const GdkEventKey* Event) {
  if (!FEvents) return false;
  // The symbol the key gives without modifiers, so neither Shift nor the layout's levels rename it.
  guint Symbol = Event->keyval;
  GdkKeymap* Keymap = gdk_keymap_get_for_display(gdk_window_get_display(Event->window));
  gdk_keymap_translate_keyboard_state(Keymap, Event->hardware_keycode, static_cast<GdkModifierType>(0), Event->group,
                                      &Symbol, nullptr, nullptr, nullptr);
  TAcceleratorKey Key;
  Key.VirtualKey = VirtualKeyOf(Symbol);
  // The state is that before this key: a modifier key being pressed counts as held.
  Key.Ctrl = (Event->state & GDK_CONTROL_MASK) || Key.VirtualKey == 17;
  Key.Shift = (Event->state & GDK_SHIFT_MASK) || Key.VirtualKey == 16;
  Key.Alt = (Event->state & GDK_MOD1_MASK) || Key.VirtualKey == 18;
  FEvents->WVBrowser1AcceleratorKeyPressed(Key);
  return Key.Handled;
}

void TWebKitEngine::ConnectKeySignals() {
  g_signal_connect(FView, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* Event, gpointer Self) -> gboolean {
                     return static_cast<TWebKitEngine*>(Self)->KeyPressed(Event) ? TRUE : FALSE;
                   }),
                   this);
}

} // namespace Lanternfold
