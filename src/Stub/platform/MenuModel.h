#pragma once
// A menu as the host describes it to the toolkit: a tree of entries, each with the id the host gets back when
// the user chooses it. Menu bars, the tray icon's menu and the browser's own context menu are all given to the
// backends in this one shape; a backend builds its widgets (or its exported D-Bus menu) from it and reports a
// choice by id.
#include <string>
#include <vector>

namespace Lanternfold {

enum class TMenuEntryKind {
  Command,   // a plain item
  Check,     // an item with a check mark (Checked)
  Radio,     // one of the items of its RadioGroup; the backend shows Checked, the host decides which one is
  Separator, // a line; every other field is ignored
};

struct TMenuEntry {
  int Id = 0; // reported on click; the host chooses ids unique within one menu
  TMenuEntryKind Kind = TMenuEntryKind::Command;
  std::string Caption;
  // Shown beside the caption ("Ctrl+X"); the menu itself does not act on the key.
  std::string ShortcutText;
  bool Enabled = true;
  bool Visible = true;
  bool Checked = false;
  int RadioGroup = 0;
  // An image file's bytes in any format the toolkit's codecs read (PNG, JPEG, GIF, BMP, ICO, SVG); shown at
  // 24 x 24 pixels. Empty: no image.
  std::string Image;
  // Not empty: the entry opens a submenu of these entries.
  std::vector<TMenuEntry> Items;

  bool operator==(const TMenuEntry&) const = default;
};

using TMenu = std::vector<TMenuEntry>;

inline TMenuEntry MenuSeparator() {
  TMenuEntry Entry;
  Entry.Kind = TMenuEntryKind::Separator;
  Entry.Caption = "-";
  return Entry;
}

} // namespace Lanternfold
