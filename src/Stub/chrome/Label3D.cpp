/*
 * Works out what a 3D label draws, with no toolkit: the offset text copies, the border rings, the
 * accelerator underline, path ellipsis and link targets. TLabel3D keeps its colours and reacts to
 * the mouse: MouseEnter saves the font colour into FSavedFontColor, and only a later MouseLeave
 * puts it back. Click opens the link target through IShell, and both mouse handlers switch the
 * cursor and raise the label's own events.
 */
#include "chrome/Label3D.h"

#include <exception>

#include "platform/IShell.h"

namespace Lanternfold {

namespace {

// Start of the UTF-8 character before byte offset At (At > 0).
size_t PreviousCharacter(const std::string& Text, size_t At) {
  // Steps back over UTF-8 continuation bytes (10xxxxxx) so that a shortened path never splits a
  // character. It stops at 0.
  do --At;
  while (At > 0 && (static_cast<unsigned char>(Text[At]) & 0xC0) == 0x80);
  return At;
}

} // namespace

std::vector<TTextCopy> TextCopies(TTextStyle Style, int Shift, const TLabelColors& Colors) {
  std::vector<TTextCopy> Copies;
  switch (Style) {
  case TTextStyle::tsNone: break;
  case TTextStyle::tsRaised: Copies.push_back({1, 1, Colors.Dark}); break;
  case TTextStyle::tsLightRaised:
    Copies.push_back({1, 1, Colors.Dark});
    Copies.push_back({-1, -1, Colors.Light});
    break;
  case TTextStyle::tsRecessed: Copies.push_back({1, 1, Colors.Light}); break;
  case TTextStyle::tsHeavyRecessed:
    Copies.push_back({1, 1, Colors.Light});
    Copies.push_back({-1, -1, Colors.Dark});
    break;
  case TTextStyle::tsShadow: Copies.push_back({Shift, Shift, Colors.Dark}); break;
  }
  // The plain text copy is added last, so it is drawn over the offset copies.
  Copies.push_back({0, 0, Colors.Text});
  return Copies;
}

std::vector<TBorderLine> BorderLines(TBorderType Type, int BorderWidth, uint32_t BorderColor,
                                     const TLabelColors& Colors, int Width, int Height) {
  std::vector<TBorderLine> Lines;
  // btDefault uses BorderColor on all four sides. btRecessed puts the dark colour top-left, and
  // every other type puts the light colour top-left.
  const uint32_t TopLeft = Type == TBorderType::btDefault ? BorderColor
                           : Type == TBorderType::btRecessed ? Colors.Dark
                                                              : Colors.Light;
  const uint32_t BottomRight = Type == TBorderType::btDefault ? BorderColor
                               : Type == TBorderType::btRecessed ? Colors.Light
                                                                  : Colors.Dark;
  for (int I = 0; I < BorderWidth; ++I) {
    const int Left = I, Top = I, Right = Width - 1 - I, Bottom = Height - 1 - I;
    // Rings stop once they would cross. With Width 3 and BorderWidth 5, ring 0 gives Right 2 and
    // ring 1 gives Right 1, but ring 2 gives Right 0 below Left 2, so only two rings are drawn.
    if (Right < Left || Bottom < Top) break;
    Lines.push_back({Left, Top, Right, Top, TopLeft});
    Lines.push_back({Left, Top, Left, Bottom, TopLeft});
    Lines.push_back({Left, Bottom, Right, Bottom, BottomRight});
    Lines.push_back({Right, Top, Right, Bottom, BottomRight});
  }
  return Lines;
}

int NormalizeEscapement(int Degrees) {
  // C++ % keeps the sign of the dividend: -90 gives -90, which becomes 270; 450 gives 90.
  const int Rest = Degrees % 360;
  return Rest < 0 ? Rest + 360 : Rest;
}

std::optional<std::string> LinkTarget(TLabelStyle Style, const std::string& Address) {
  // An empty address gives no target even for the web and e-mail styles.
  if (Address.empty()) return std::nullopt;
  switch (Style) {
  case TLabelStyle::lsDefault: return std::nullopt;
  case TLabelStyle::lsWWWAddress: return Address;
  case TLabelStyle::lsEMailAddress: return "mailto:" + Address;
  }
  return std::nullopt;
}

TAcceleratedText AcceleratedText(std::string_view Caption, bool ShowAccelChar) {
  if (!ShowAccelChar) return {std::string(Caption), -1};
  TAcceleratedText Result;
  for (size_t I = 0; I < Caption.size(); ++I) {
    if (Caption[I] != '&') {
      Result.Text.push_back(Caption[I]);
      continue;
    }
    // "&&" shows one literal '&' with no underline. Only the first marker sets Underline, as a
    // byte index into the shown text: "&File" gives "File" with 0.
    if (++I == Caption.size()) break;  // a lone marker at the end shows nothing
    if (Caption[I] != '&' && Result.Underline < 0) Result.Underline = static_cast<int>(Result.Text.size());
    Result.Text.push_back(Caption[I]);
  }
  return Result;
}

std::string PathEllipsis(const std::string& Text, const std::function<bool(const std::string&)>& Fits) {
  if (Fits(Text)) return Text;
  const size_t Separator = Text.find_last_of("/\\");
  const std::string Head = Separator == std::string::npos ? Text : Text.substr(0, Separator);
  const std::string Tail = Separator == std::string::npos ? std::string() : Text.substr(Separator);
  // The last separator and the name after it are always kept, and the head loses one character at
  // a time from its end. If nothing fits, "..." plus the tail is returned even though it may not
  // fit either. With no separator the whole text is the head and the tail is empty.
  for (size_t Length = Head.size(); Length > 0; Length = PreviousCharacter(Head, Length)) {
    std::string Candidate = Head.substr(0, Length) + "..." + Tail;
    if (Fits(Candidate)) return Candidate;
  }
  return "..." + Tail;
}

TLabel3D::TLabel3D(const TSystemColors& System)
    : FColorRaise(System.ButtonHighlight), FColorRecess(System.ButtonShadow), FSystem(System) {}

bool TLabel3D::SetColorRR(uint32_t Recess, uint32_t Raise) {
  // Returns false when both colours already match, and true after storing new ones.
  if (Recess == FColorRecess && Raise == FColorRaise) return false;
  FColorRecess = Recess;
  FColorRaise = Raise;
  return true;
}

void TLabel3D::SetUseStyleColors(bool Value) {
  FUseStyleColors = Value;
  FStyleElements = Value ? TStyleElements{true, true, true} : TStyleElements{false, false, false};
}

void TLabel3D::SetEllipsesStyle(TEllipsesStyle Value) {
  FEllipsesStyle = Value;
  // Any ellipsis style turns AutoSize off. Going back to esNone does not turn it on again.
  if (Value != TEllipsesStyle::esNone) AutoSize = false;
}

TLabelColors TLabel3D::Colors(const TStyleColors* ActiveStyle) const {
  // Style colours apply only when FUseStyleColors is set and an active style is given. A disabled
  // label always gets GrayText for its text.
  const TStyleColors* Style = FUseStyleColors ? ActiveStyle : nullptr;
  TLabelColors Result;
  Result.Light = Style ? Style->ButtonHighlight : FColorRaise;
  Result.Dark = Style ? Style->ButtonShadow : FColorRecess;
  Result.Background = Style && FStyleElements.Client ? Style->Window : Color;
  Result.Text = !Enabled                          ? FSystem.GrayText
                : Style && FStyleElements.Font ? Style->WindowText
                                                  : FontColor;
  return Result;
}

void TLabel3D::SetCursor(TCursorKind Kind) {
  FCursor = Kind;
  if (OnCursorChange) OnCursorChange(Kind);
}

void TLabel3D::MouseEnter() {
  if (IsLink()) {
    FSavedFontColor = FontColor;
    SetCursor(TCursorKind::Hand);
    FontColor = FActiveColor;
  }
  if (OnMouseEnter) OnMouseEnter();
}

void TLabel3D::MouseLeave() {
  if (IsLink()) {
    SetCursor(TCursorKind::Default);
    // Without a MouseEnter before it, nothing was saved, and FontColor stays as it is.
    if (FSavedFontColor) FontColor = *FSavedFontColor;
    FSavedFontColor.reset();
  }
  if (OnMouseExit) OnMouseExit();
}

void TLabel3D::Click(IShell& Shell) {
  if (const auto Target = LinkTarget(LabelStyle, Address)) {
    // The StartUp cursor shows while the target opens, then Hand is set again. OnClick runs for
    // every label, link or not.
    SetCursor(TCursorKind::StartUp);
    try {
      Shell.OpenTarget(*Target);  // an address the desktop cannot open is ignored
    } catch (const std::exception&) {
    }
    SetCursor(TCursorKind::Hand);
  }
  if (OnClick) OnClick();
}

} // namespace Lanternfold
