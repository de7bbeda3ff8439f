#pragma once
// The About window as the host drives it: the core decides every text, place and colour (forms/AboutForm.h); the
// toolkit side only draws them, decodes the two pictures and reports clicks.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "chrome/Label3D.h"

namespace Lanternfold {

// One label of the window: its model (caption, font, 3-D look, colours) and its place in the client area.
struct TAboutLabel {
  TLabel3D Label;
  int Left = 0;
  int Top = 0;
  bool Bold = false;
  bool Visible = true;
  // Drawn flat in its font colour (the web-site label), not with the 3-D copies.
  bool Plain = false;
};

// Everything the window shows besides its two pictures.
struct TAboutContent {
  std::string Caption;
  int Width = 472; // outer size
  int Height = 240;
  std::string FontName = "Segoe UI";
  int FontPixels = 12;
  TAboutLabel Title, Version, Date, Product, Copyright, CompanyUrl;
  std::string ButtonCaption;
  int ButtonLeft = 345, ButtonTop = 152, ButtonWidth = 100, ButtonHeight = 30;
};

enum class TAboutImage { Brand, Background };

class IAboutWindowEvents {
public:
  virtual ~IAboutWindowEvents() = default;
  // A click on the product line.
  virtual void ProductLineClick() = 0;
  // A click on the web-site label.
  virtual void CompanyUrlClick() = 0;
};

class IAboutWindow {
public:
  virtual ~IAboutWindow() = default;
  // Decodes a picture into the brand image or the background; false when the bytes are no picture.
  virtual bool SetImage(TAboutImage Which, std::span<const uint8_t> Bytes) = 0;
  // Shows the window modally, centred on its owner, and returns when it is closed (the button, Escape, the close
  // box). The toolkit keeps dispatching other work meanwhile.
  virtual void ShowModal(const TAboutContent& Content) = 0;
};

} // namespace Lanternfold
