// The tray icon's export formats: the icon's pixels as ARGB32 in network byte order, menu captions as toolkit
// labels, and the dbusmenu properties of each kind of menu entry.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gtk/TrayIconFormat.h"

using namespace Lanternfold;

TEST(TrayIconFormat, PixelsBecomeArgbInNetworkOrder) {
  // Two rows of two RGBA pixels with four bytes of padding after the first row and none after the last, as a
  // decoded image lays them out; the buffer ends where the last pixel does, so reading past it is caught.
  const uint8_t Rgba[] = {0x10, 0x20, 0x30, 0x40, 0x11, 0x21, 0x31, 0x41, 0xEE, 0xEE, 0xEE, 0xEE,
                          0x12, 0x22, 0x32, 0x42, 0x13, 0x23, 0x33, 0x00};
  auto Exact = std::make_unique<uint8_t[]>(sizeof Rgba);
  std::copy(std::begin(Rgba), std::end(Rgba), Exact.get());
  EXPECT_EQ(ArgbNetworkOrder(Exact.get(), 2, 2, 12, 4),
            (std::vector<uint8_t>{0x40, 0x10, 0x20, 0x30, 0x41, 0x11, 0x21, 0x31,
                                  0x42, 0x12, 0x22, 0x32, 0x00, 0x13, 0x23, 0x33}));

  // Three channels: every pixel opaque.
  const uint8_t Rgb[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(ArgbNetworkOrder(Rgb, 2, 1, 6, 3), (std::vector<uint8_t>{0xFF, 1, 2, 3, 0xFF, 4, 5, 6}));
}

TEST(TrayIconFormat, LayoutsThatDoNotFitAreRefused) {
  const uint8_t Pixels[16] = {};
  const struct {
    const char* Name;
    const uint8_t* Data;
    int Width, Height, RowStride, Channels;
  } Cases[] = {{"no pixels", nullptr, 1, 1, 4, 4},      {"no width", Pixels, 0, 1, 4, 4},
               {"negative height", Pixels, 1, -1, 4, 4}, {"two channels", Pixels, 2, 1, 4, 2},
               {"row shorter than its pixels", Pixels, 2, 2, 7, 4}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_TRUE(ArgbNetworkOrder(Case.Data, Case.Width, Case.Height, Case.RowStride, Case.Channels).empty());
  }
}

TEST(TrayIconFormat, CaptionsBecomeMnemonicLabels) {
  const struct {
    const char* Caption;
    const char* Label;
  } Cases[] = {{"&Exit", "_Exit"},
               {"Save && Quit", "Save & Quit"},
               {"snake_case", "snake__case"},
               {"E&xit_now", "E_xit__now"},
               {"Up to 100%&", "Up to 100%&"}, // a trailing mark names no letter and stays
               {"", ""}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Caption);
    EXPECT_EQ(MnemonicLabel(Case.Caption), Case.Label);
  }
}

TEST(TrayIconFormat, EntriesMapToDbusMenuProperties) {
  auto Entry = [](TMenuEntryKind Kind, const char* Caption, bool Enabled, bool Visible, bool Checked) {
    TMenuEntry Made;
    Made.Kind = Kind;
    Made.Caption = Caption;
    Made.Enabled = Enabled;
    Made.Visible = Visible;
    Made.Checked = Checked;
    return Made;
  };
  TMenuEntry Parent = Entry(TMenuEntryKind::Command, "&Position", true, true, false);
  Parent.Items.push_back(Entry(TMenuEntryKind::Radio, "Left", true, true, true));
  // A caption "-" is a separator line whatever the kind, and a separator carries no label or state.
  TMenuEntry DashCommand = Entry(TMenuEntryKind::Command, "-", false, true, true);

  const struct {
    const char* Name;
    TMenuEntry Entry;
    TDbusMenuProperties Expected;
  } Cases[] = {
      {"command", Entry(TMenuEntryKind::Command, "&Show Window", true, true, false),
       {"", "_Show Window", true, true, "", -1, ""}},
      {"disabled hidden command", Entry(TMenuEntryKind::Command, "Help", false, false, true),
       {"", "Help", false, false, "", -1, ""}},
      {"checked check", Entry(TMenuEntryKind::Check, "Start Minimized", true, true, true),
       {"", "Start Minimized", true, true, "checkmark", 1, ""}},
      {"unchecked radio", Entry(TMenuEntryKind::Radio, "Right", true, true, false),
       {"", "Right", true, true, "radio", 0, ""}},
      {"separator", MenuSeparator(), {"separator", "", true, true, "", -1, ""}},
      {"dash caption", DashCommand, {"separator", "", true, true, "", -1, ""}},
      {"submenu", Parent, {"", "_Position", true, true, "", -1, "submenu"}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TDbusMenuProperties Got = DbusMenuPropertiesOf(Case.Entry);
    EXPECT_EQ(Got.FType, Case.Expected.FType);
    EXPECT_EQ(Got.FLabel, Case.Expected.FLabel);
    EXPECT_EQ(Got.FEnabled, Case.Expected.FEnabled);
    EXPECT_EQ(Got.FVisible, Case.Expected.FVisible);
    EXPECT_EQ(Got.FToggleType, Case.Expected.FToggleType);
    EXPECT_EQ(Got.FToggleState, Case.Expected.FToggleState);
    EXPECT_EQ(Got.FChildrenDisplay, Case.Expected.FChildrenDisplay);
  }
}
