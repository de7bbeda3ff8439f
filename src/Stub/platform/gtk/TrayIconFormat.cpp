/*
 * Converts decoded pixel rows to the ARGB byte layout of the tray icon's pixmap property. It turns
 * ampersand-marked captions into underscore mnemonic labels and derives the dbusmenu properties of
 * one menu entry from the menu model. DbusMenuPropertiesOf builds on IsSeparatorEntry and
 * MnemonicLabel.
 */
#include "TrayIconFormat.h"

namespace Lanternfold {

std::vector<uint8_t> ArgbNetworkOrder(const uint8_t* Pixels, int Width, int Height, int RowStride, int Channels) {
  std::vector<uint8_t> Out;
  if (!Pixels || Width <= 0 || Height <= 0 || (Channels != 3 && Channels != 4)) return Out;
  const size_t RowBytes = static_cast<size_t>(Width) * static_cast<size_t>(Channels);
  // Each row must hold at least Width pixels. Example: Width 16 with 4 channels needs 64 bytes per
  // row, so a RowStride of 60 gives an empty result.
  if (RowStride < 0 || static_cast<size_t>(RowStride) < RowBytes) return Out;
  // Always 4 bytes per pixel. Padding past RowBytes in each source row is skipped because From
  // restarts at each row's stride.
  Out.resize(static_cast<size_t>(Width) * static_cast<size_t>(Height) * 4);
  uint8_t* To = Out.data();
  for (int Y = 0; Y < Height; ++Y) {
    const uint8_t* From = Pixels + static_cast<size_t>(Y) * static_cast<size_t>(RowStride);
    // Writes alpha first (0xFF when there are three channels), then red, green and blue.
    for (int X = 0; X < Width; ++X, From += Channels) {
      *To++ = Channels == 4 ? From[3] : 0xFF;
      *To++ = From[0];
      *To++ = From[1];
      *To++ = From[2];
    }
  }
  return Out;
}

std::string MnemonicLabel(const std::string& Caption) {
  std::string Label;
  Label.reserve(Caption.size() + 2);
  // Example: "&Open a_b" becomes "_Open a__b", and "A&&B" becomes "A&B".
  for (size_t I = 0; I < Caption.size(); ++I) {
    const char Ch = Caption[I];
    if (Ch == '_') {
      Label += "__";
    } else if (Ch == '&') {
      if (I + 1 < Caption.size() && Caption[I + 1] == '&') {
        Label += '&';
        ++I;
      } else if (I + 1 < Caption.size()) {
        Label += '_';
      } else {
        Label += Ch; // a trailing "&" marks nothing and stays as written
      }
    } else {
      Label += Ch;
    }
  }
  return Label;
}

bool IsSeparatorEntry(const TMenuEntry& Entry) {
  return Entry.Kind == TMenuEntryKind::Separator || Entry.Caption == "-";
}

TDbusMenuProperties DbusMenuPropertiesOf(const TMenuEntry& Entry) {
  TDbusMenuProperties Properties;
  if (IsSeparatorEntry(Entry)) { // a line: the model gives it no other field
    Properties.FType = "separator";
    return Properties;
  }
  Properties.FVisible = Entry.Visible;
  Properties.FLabel = MnemonicLabel(Entry.Caption);
  Properties.FEnabled = Entry.Enabled;
  if (Entry.Kind == TMenuEntryKind::Check || Entry.Kind == TMenuEntryKind::Radio) {
    Properties.FToggleType = Entry.Kind == TMenuEntryKind::Check ? "checkmark" : "radio";
    // Toggle state is set only for check and radio entries; other entries keep -1.
    Properties.FToggleState = Entry.Checked ? 1 : 0;
  }
  if (!Entry.Items.empty()) Properties.FChildrenDisplay = "submenu";
  return Properties;
}

} // namespace Lanternfold
