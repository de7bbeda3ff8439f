// The 3-D label's rules: which copies of the caption are drawn where and in which colour, the frame's lines,
// the colours it takes from a visual style, its link behaviour and the text it draws.
#include "chrome/Label3D.h"

#include <gtest/gtest.h>

#include "platform/headless/HeadlessShell.h"

using namespace Lanternfold;

namespace {

constexpr TLabelColors KColors{/*Text*/ 0x111111, /*Background*/ 0x222222, /*Light*/ 0xEEEEEE, /*Dark*/ 0x444444};

} // namespace

TEST(Label3D, TextCopiesByStyle) {
  struct TCase {
    TTextStyle Style;
    std::vector<TTextCopy> Expected;
  };
  const uint32_t T = KColors.Text, L = KColors.Light, D = KColors.Dark;
  const TCase Cases[] = {
      {TTextStyle::tsNone, {{0, 0, T}}},
      {TTextStyle::tsRaised, {{1, 1, D}, {0, 0, T}}},
      {TTextStyle::tsLightRaised, {{1, 1, D}, {-1, -1, L}, {0, 0, T}}},
      {TTextStyle::tsRecessed, {{1, 1, L}, {0, 0, T}}},
      {TTextStyle::tsHeavyRecessed, {{1, 1, L}, {-1, -1, D}, {0, 0, T}}},
      {TTextStyle::tsShadow, {{4, 4, D}, {0, 0, T}}},  // Shift applies to the shadow style only
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(TextCopies(Case.Style, 4, KColors), Case.Expected) << static_cast<int>(Case.Style);
}

TEST(Label3D, BorderLines) {
  // Two frames of a 6 × 4 area: each one pixel further in, lines with both end pixels included.
  const auto Recessed = BorderLines(TBorderType::btRecessed, 2, 0x0000FF, KColors, 6, 4);
  const std::vector<TBorderLine> Expected = {
      {0, 0, 5, 0, KColors.Dark}, {0, 0, 0, 3, KColors.Dark}, {0, 3, 5, 3, KColors.Light}, {5, 0, 5, 3, KColors.Light},
      {1, 1, 4, 1, KColors.Dark}, {1, 1, 1, 2, KColors.Dark}, {1, 2, 4, 2, KColors.Light}, {4, 1, 4, 2, KColors.Light}};
  EXPECT_EQ(Recessed, Expected);
  const auto Raised = BorderLines(TBorderType::btRaised, 1, 0x0000FF, KColors, 6, 4);
  ASSERT_EQ(Raised.size(), 4u);
  EXPECT_EQ(Raised[0].Color, KColors.Light);  // top
  EXPECT_EQ(Raised[2].Color, KColors.Dark);   // bottom
  for (const TBorderLine& Line : BorderLines(TBorderType::btDefault, 1, 0x0000FF, KColors, 6, 4))
    EXPECT_EQ(Line.Color, 0x0000FFu);
  // More frames than the area holds stop at its middle; none for a width of 0.
  EXPECT_EQ(BorderLines(TBorderType::btDefault, 10, 0, KColors, 3, 3).size(), 8u);
  EXPECT_TRUE(BorderLines(TBorderType::btDefault, 0, 0, KColors, 6, 4).empty());
}

TEST(Label3D, ColoursFromTheStyleOrTheLabel) {
  TSystemColors System;
  System.GrayText = 0x777777;
  TLabel3D Label(System);
  EXPECT_EQ(Label.ColorRaise(), System.ButtonHighlight);
  EXPECT_EQ(Label.ColorRecess(), System.ButtonShadow);
  Label.FontColor = 0x000080;
  Label.Color = 0x00FF00;
  EXPECT_TRUE(Label.SetColorRR(0x101010, 0xF0F0F0));
  EXPECT_FALSE(Label.SetColorRR(0x101010, 0xF0F0F0));  // unchanged: no repaint
  const TStyleColors Style{0xAAAAAA, 0x555555, 0x0A0B0C, 0xFAFBFC};

  TLabelColors Plain = Label.Colors(nullptr);  // no style active
  EXPECT_EQ(Plain.Light, 0xF0F0F0u);
  EXPECT_EQ(Plain.Dark, 0x101010u);
  EXPECT_EQ(Plain.Text, 0x000080u);
  EXPECT_EQ(Plain.Background, 0x00FF00u);

  TLabelColors Styled = Label.Colors(&Style);
  EXPECT_EQ(Styled.Light, Style.ButtonHighlight);
  EXPECT_EQ(Styled.Dark, Style.ButtonShadow);
  EXPECT_EQ(Styled.Text, Style.WindowText);
  EXPECT_EQ(Styled.Background, Style.Window);

  Label.SetUseStyleColors(false);
  EXPECT_EQ(Label.StyleElements(), (TStyleElements{false, false, false}));
  EXPECT_EQ(Label.Colors(&Style).Dark, 0x101010u);  // the style is ignored
  EXPECT_EQ(Label.Colors(&Style).Text, 0x000080u);

  Label.Enabled = false;
  EXPECT_EQ(Label.Colors(&Style).Text, 0x777777u);
  Label.SetUseStyleColors(true);
  EXPECT_EQ(Label.StyleElements(), (TStyleElements{true, true, true}));
  EXPECT_EQ(Label.Colors(&Style).Text, 0x777777u);  // disabled wins over the style
}

TEST(Label3D, PropertyRules) {
  TLabel3D Label;
  EXPECT_EQ(Label.FontName, "Arial");
  EXPECT_EQ(Label.TextStyle, TTextStyle::tsRaised);
  const std::pair<int, int> Angles[] = {{400, 40}, {-30, 330}, {360, 0}, {0, 0}, {-720, 0}, {719, 359}};
  for (const auto& [Given, Stored] : Angles) {
    Label.SetEscapement(Given);
    EXPECT_EQ(Label.Escapement(), Stored) << Given;
  }
  EXPECT_TRUE(Label.AutoSize);
  Label.SetEllipsesStyle(TEllipsesStyle::esNone);
  EXPECT_TRUE(Label.AutoSize);
  Label.SetEllipsesStyle(TEllipsesStyle::esPath);
  EXPECT_FALSE(Label.AutoSize);
}

TEST(Label3D, LinkBehaviour) {
  THeadlessShell Shell;
  TLabel3D Label;
  std::vector<std::string> Events;
  Label.OnMouseEnter = [&] { Events.push_back("enter " + std::to_string(Label.FontColor)); };
  Label.OnMouseExit = [&] { Events.push_back("exit " + std::to_string(Label.FontColor)); };
  Label.OnClick = [&] { Events.push_back("click"); };
  Label.OnCursorChange = [&](TCursorKind Kind) { Events.push_back("cursor " + std::to_string(static_cast<int>(Kind))); };

  // A plain label: only the events.
  Label.FontColor = 0x123456;
  Label.Address = "https://example.org/";
  Label.MouseEnter();
  Label.Click(Shell);
  Label.MouseLeave();
  EXPECT_EQ(Events, (std::vector<std::string>{"enter 1193046", "click", "exit 1193046"}));
  EXPECT_TRUE(Shell.FCalls.empty());

  // An e-mail link: hand and active colour while over it, the address opened as mailto:, colour restored.
  Events.clear();
  Label.LabelStyle = TLabelStyle::lsEMailAddress;
  Label.Address = "someone@example.org";
  Shell.FResult = ShellNoAssociation;  // the desktop cannot open it: ignored
  Label.MouseEnter();
  EXPECT_EQ(Label.FontColor, Label.ActiveColor());
  Label.Click(Shell);
  Label.MouseLeave();
  EXPECT_EQ(Label.FontColor, 0x123456u);
  EXPECT_EQ(Label.Cursor(), TCursorKind::Default);
  EXPECT_EQ(Events, (std::vector<std::string>{"cursor 1", "enter 255", "cursor 2", "cursor 1", "click", "cursor 0",
                                              "exit 1193046"}));
  ASSERT_EQ(Shell.FCalls.size(), 1u);
  EXPECT_EQ(Shell.FCalls[0].Target, "mailto:someone@example.org");

  // A web link opens its address as it is; without an address a click only raises the event.
  EXPECT_EQ(LinkTarget(TLabelStyle::lsWWWAddress, "https://example.org/a b"), "https://example.org/a b");
  EXPECT_EQ(LinkTarget(TLabelStyle::lsWWWAddress, ""), std::nullopt);
  EXPECT_EQ(LinkTarget(TLabelStyle::lsDefault, "https://example.org/"), std::nullopt);
  Events.clear();
  Label.LabelStyle = TLabelStyle::lsWWWAddress;
  Label.Address.clear();
  Label.Click(Shell);
  EXPECT_EQ(Events, std::vector<std::string>{"click"});
  // Leaving without having entered keeps the font colour.
  Label.FontColor = 0xABCDEF;
  Label.MouseLeave();
  EXPECT_EQ(Label.FontColor, 0xABCDEFu);
}

TEST(Label3D, AcceleratorMarkers) {
  struct TCase {
    const char* Caption;
    bool Show;
    TAcceleratedText Expected;
  };
  const TCase Cases[] = {
      {"&File", true, {"File", 0}},       {"Save &as", true, {"Save as", 5}}, {"R&&D", true, {"R&D", -1}},
      {"A&&&B", true, {"A&B", 2}},        {"end&", true, {"end", -1}},       {"&File", false, {"&File", -1}},
      {"&x&y", true, {"xy", 0}},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(AcceleratedText(Case.Caption, Case.Show), Case.Expected) << Case.Caption;
}

TEST(Label3D, PathEllipsis) {
  // A text fits when it has at most Limit bytes.
  auto FitsIn = [](size_t Limit) { return [Limit](const std::string& Text) { return Text.size() <= Limit; }; };
  EXPECT_EQ(PathEllipsis("/home/user/file.txt", FitsIn(40)), "/home/user/file.txt");
  EXPECT_EQ(PathEllipsis("/home/user/file.txt", FitsIn(15)), "/ho.../file.txt");
  EXPECT_EQ(PathEllipsis("C:\\Program Files\\App\\app.exe", FitsIn(16)), "C:\\Pr...\\app.exe");
  EXPECT_EQ(PathEllipsis("/a/very-long-file-name.txt", FitsIn(10)), ".../very-long-file-name.txt");
  EXPECT_EQ(PathEllipsis("no-separator-here", FitsIn(8)), "no-se...");
  // Never cuts a character in two: "é" is two bytes.
  EXPECT_EQ(PathEllipsis("/ééé/x", FitsIn(8)), "/é.../x");
}
