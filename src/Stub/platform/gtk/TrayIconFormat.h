#pragma once
// The toolkit-free parts of the tray icon's D-Bus export: the icon's pixels in the StatusNotifierItem's pixmap
// format, and the properties a menu entry is exported with. Kept apart from GDBus and libdbusmenu so that they
// can be checked without a session bus.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/MenuModel.h"

namespace Lanternfold {

// An image's pixels in ARGB32 with network byte order (A, R, G, B bytes per pixel), as the IconPixmap property
// carries them. Pixels are rows of RowStride bytes holding Channels bytes per pixel in R, G, B[, A] order (the
// layout of a decoded GdkPixbuf); three channels mean opaque. Empty when the layout does not fit the sizes.
std::vector<uint8_t> ArgbNetworkOrder(const uint8_t* Pixels, int Width, int Height, int RowStride, int Channels);

// A caption as a toolkit label: "&" marks the mnemonic letter ("&&" is a literal ampersand) and becomes "_"; a
// literal "_" is doubled so that it is not taken for a mnemonic.
std::string MnemonicLabel(const std::string& Caption);

// Whether an entry shows as a separator line: its kind says so, or its caption is the single "-" that menu
// designers use for one.
bool IsSeparatorEntry(const TMenuEntry& Entry);

// The properties of one exported menu entry, named as com.canonical.dbusmenu names them. Empty strings are
// properties the entry does not carry (their defaults apply).
struct TDbusMenuProperties {
  std::string FType;        // "type": "separator" or empty (a standard item)
  std::string FLabel;       // "label"
  bool FEnabled = true;     // "enabled"
  bool FVisible = true;     // "visible"
  std::string FToggleType;  // "toggle-type": "checkmark", "radio" or empty
  int FToggleState = -1;    // "toggle-state": 1 checked, 0 unchecked, -1 not a toggle
  std::string FChildrenDisplay; // "children-display": "submenu" when the entry has entries of its own
  bool operator==(const TDbusMenuProperties&) const = default;
};

TDbusMenuProperties DbusMenuPropertiesOf(const TMenuEntry& Entry);

} // namespace Lanternfold
