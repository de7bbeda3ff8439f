#pragma once
// A text label drawn with a raised, recessed or shadowed look, an optional frame, and link behaviour (a web or
// e-mail address opened on click). This is the label's model and its layout and colour rules; the GTK side
// (platform/gtk/GtkLabel3D) draws it with cairo and Pango and feeds it the mouse.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Lanternfold {

class IShell;

enum class TTextStyle { tsNone, tsRaised, tsLightRaised, tsRecessed, tsHeavyRecessed, tsShadow };
enum class TBorderType { btDefault, btRecessed, btRaised };
enum class TLabelStyle { lsDefault, lsWWWAddress, lsEMailAddress };
enum class TEllipsesStyle { esNone, esEnd, esPath };
enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TTextLayout { tlTop, tlCenter, tlBottom };
enum class TCursorKind { Default, Hand, StartUp };

// Colours are 0x00BBGGRR, as in chrome/ColorText.h.
// The desktop's own colours the label falls back on.
struct TSystemColors {
  uint32_t ButtonHighlight = 0xFFFFFF;
  uint32_t ButtonShadow = 0xA0A0A0;
  uint32_t GrayText = 0x6D6D6D;
};

// The colours of the active visual style, when one is active.
struct TStyleColors {
  uint32_t ButtonHighlight = 0xFFFFFF;
  uint32_t ButtonShadow = 0xA0A0A0;
  uint32_t WindowText = 0x000000;
  uint32_t Window = 0xFFFFFF;
};

// Which of the label's parts take their look from the visual style.
struct TStyleElements {
  bool Font = true;
  bool Client = true;
  bool Border = true;
  bool operator==(const TStyleElements&) const = default;
};

// One copy of the caption: where it is drawn relative to the caption's place, and in which colour.
struct TTextCopy {
  int DX = 0;
  int DY = 0;
  uint32_t Color = 0;
  bool operator==(const TTextCopy&) const = default;
};

// A one-pixel line of the frame, both end pixels included; frames are made of horizontal and vertical lines.
struct TBorderLine {
  int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  uint32_t Color = 0;
  bool operator==(const TBorderLine&) const = default;
};

struct TLabelColors {
  uint32_t Text = 0;
  uint32_t Background = 0;
  uint32_t Light = 0;
  uint32_t Dark = 0;
};

// The caption with accelerator markers taken out: "&&" is a literal "&", "&x" underlines x.
struct TAcceleratedText {
  std::string Text;
  // Byte offset of the underlined character in Text, or -1.
  int Underline = -1;
  bool operator==(const TAcceleratedText&) const = default;
};

// The copies of the caption in drawing order, the caption itself last: a copy at (d, d) (d = Shift for
// tsShadow, 1 otherwise) in the dark colour for raised and shadow styles and the light colour for recessed ones;
// a second copy at (−1, −1) in the light colour for tsLightRaised and the dark colour for tsHeavyRecessed.
std::vector<TTextCopy> TextCopies(TTextStyle Style, int Shift, const TLabelColors& Colors);

// BorderWidth frames of a Width × Height client area, each one pixel further in: btDefault a rectangle in
// BorderColor; btRecessed top and left dark, bottom and right light; btRaised the reverse.
std::vector<TBorderLine> BorderLines(TBorderType Type, int BorderWidth, uint32_t BorderColor,
                                     const TLabelColors& Colors, int Width, int Height);

// Degrees of rotation kept within 0 … 359.
int NormalizeEscapement(int Degrees);

// What a click opens: a web address as it is, an e-mail address after "mailto:"; nothing for a plain label or
// an empty address.
std::optional<std::string> LinkTarget(TLabelStyle Style, const std::string& Address);

// The text drawn for a caption: accelerator markers processed, or the caption as it is when they are not shown.
TAcceleratedText AcceleratedText(std::string_view Caption, bool ShowAccelChar);

// A path shortened in the middle to fit: as much as fits of its start, "...", then its last part (from the last
// "/" or "\") whole. Fits(Text) tells whether a text fits; if even "..." and the last part do not, that is what
// is returned (the drawing then cuts its end). Cuts between whole UTF-8 characters.
std::string PathEllipsis(const std::string& Text, const std::function<bool(const std::string&)>& Fits);

class TLabel3D {
public:
  // Standard label properties.
  std::string Caption;
  std::string FontName = "Arial";
  int FontSize = 8;
  uint32_t FontColor = 0x000000;
  uint32_t Color = 0xF0F0F0;
  bool Transparent = false;
  bool Enabled = true;
  bool WordWrap = false;
  bool ShowAccelChar = true;
  TAlignment Alignment = TAlignment::taLeftJustify;
  TTextLayout Layout = TTextLayout::tlTop;
  bool AutoSize = true;

  // The 3-D look and frame.
  TTextStyle TextStyle = TTextStyle::tsRaised;
  int Shift = 1;
  bool Border = false;
  TBorderType BorderType = TBorderType::btDefault;
  uint32_t BorderColor = 0x0000FF;
  int BorderWidth = 1;
  TPenStyle BorderPenStyle = TPenStyle::psSolid;
  TLabelStyle LabelStyle = TLabelStyle::lsDefault;
  std::string Address;

  explicit TLabel3D(const TSystemColors& System = {});

  // Sets the dark and light copies' colours together; true (repaint) only when one of them changed.
  bool SetColorRR(uint32_t Recess, uint32_t Raise);
  uint32_t ColorRaise() const { return FColorRaise; }
  uint32_t ColorRecess() const { return FColorRecess; }
  uint32_t ActiveColor() const { return FActiveColor; }

  // Taking colours from the visual style also makes the font, client area and frame styled (all or none).
  void SetUseStyleColors(bool Value);
  bool UseStyleColors() const { return FUseStyleColors; }
  const TStyleElements& StyleElements() const { return FStyleElements; }

  // Shortening text that does not fit turns auto size off.
  void SetEllipsesStyle(TEllipsesStyle Value);
  TEllipsesStyle EllipsesStyle() const { return FEllipsesStyle; }

  void SetEscapement(int Degrees) { FEscapement = NormalizeEscapement(Degrees); }
  int Escapement() const { return FEscapement; }

  // The colours to paint with, given the active visual style (none when no style is active).
  TLabelColors Colors(const TStyleColors* ActiveStyle) const;

  // Mouse and click handling. For link labels: entering remembers the font colour, shows the hand and turns the
  // text to the active colour; leaving restores both; a click on a label with an address shows the start-up
  // cursor, opens the address through the shell (a failure is ignored) and shows the hand again. The events
  // follow the label's own handling; the click event always runs.
  void MouseEnter();
  void MouseLeave();
  void Click(IShell& Shell);
  TCursorKind Cursor() const { return FCursor; }
  bool IsLink() const { return LabelStyle != TLabelStyle::lsDefault; }

  std::function<void()> OnMouseEnter;
  std::function<void()> OnMouseExit;
  std::function<void()> OnClick;
  // Told of every cursor change, so that the window shows it at once.
  std::function<void(TCursorKind)> OnCursorChange;

private:
  void SetCursor(TCursorKind Kind);

  uint32_t FColorRaise;
  uint32_t FColorRecess;
  uint32_t FActiveColor = 0x0000FF;
  TSystemColors FSystem;
  bool FUseStyleColors = true;
  TStyleElements FStyleElements;
  TEllipsesStyle FEllipsesStyle = TEllipsesStyle::esNone;
  int FEscapement = 0;
  TCursorKind FCursor = TCursorKind::Default;
  std::optional<uint32_t> FSavedFontColor;
};

} // namespace Lanternfold
