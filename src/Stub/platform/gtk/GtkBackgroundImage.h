#pragma once
// The picture behind the main window's web area: a drawing area that stretches a picture over itself without
// keeping proportions, plays the frames of an animated GIF, and shows "Error: " + the reason at (10, 10) when the
// picture cannot be decoded.
#include <cstdint>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace Lanternfold {

class TGtkBackgroundImage {
public:
  TGtkBackgroundImage();
  ~TGtkBackgroundImage();
  TGtkBackgroundImage(const TGtkBackgroundImage&) = delete;
  TGtkBackgroundImage& operator=(const TGtkBackgroundImage&) = delete;

  GtkWidget* Widget() const { return FArea; }
  // Replaces the picture. False when it cannot be decoded (the error text shows instead).
  bool Load(const std::vector<uint8_t>& Image, bool Animated);
  const std::string& ErrorText() const { return FError; }

private:
  static gboolean OnDraw(GtkWidget* Widget, cairo_t* Cairo, gpointer Self);
  static gboolean OnFrameDue(gpointer Self);
  void Clear();
  void ScheduleNextFrame();

  GtkWidget* FArea = nullptr;
  GdkPixbuf* FPicture = nullptr; // the still picture, or the animation's current frame
  GdkPixbufAnimation* FAnimation = nullptr;
  GdkPixbufAnimationIter* FFrames = nullptr;
  guint FFrameTimer = 0;
  // The picture scaled to the area, made again only when the area's size or the frame changes, so that a draw
  // during the fade-in costs a copy, not a scale.
  GdkPixbuf* FScaled = nullptr;
  std::string FError;
};

} // namespace Lanternfold
