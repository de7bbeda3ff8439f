// The shadow layer in a real widget tree: it finds the web area wherever it lies, follows its moves and its
// visibility, and lets go when it is destroyed. Needs a display (run by e2e/shadow_layer.sh under Xvfb); skipped
// without one.
#include "platform/gtk/GtkShadowBox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace Lanternfold;

namespace {

// An offscreen window with an overlay: the shadow layer as its main child, and a white "web area" of 400 × 300
// placed by its margins above it.
class ShadowLayer : public testing::Test {
protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    FWindow = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(FWindow), 600, 500);
    FOverlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(FWindow), FOverlay);
    FShadow = std::make_unique<TGtkShadowBox>();
    gtk_container_add(GTK_CONTAINER(FOverlay), FShadow->Widget());
    FWebArea = gtk_drawing_area_new();
    gtk_widget_set_size_request(FWebArea, 400, 300);
    gtk_widget_set_halign(FWebArea, GTK_ALIGN_START);
    gtk_widget_set_valign(FWebArea, GTK_ALIGN_START);
    Place(100, 100);
    g_signal_connect(FWebArea, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* Cr, gpointer) -> gboolean {
                       cairo_set_source_rgb(Cr, 1, 1, 1);
                       cairo_paint(Cr);
                       return TRUE;
                     }),
                     nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(FOverlay), FWebArea);
    FShadow->SetShadowColor(0x000000);
    FShadow->SetShadowOpacity(200);
    FShadow->SetControl(FWebArea);
    gtk_widget_show_all(FWindow);
    Settle();
  }
  void TearDown() override {
    FShadow.reset();
    if (FWindow) gtk_widget_destroy(FWindow);
  }

  void Place(int Left, int Top) {
    gtk_widget_set_margin_start(FWebArea, Left);
    gtk_widget_set_margin_top(FWebArea, Top);
  }
  static void Settle() {
    for (int Round = 0; Round < 20; ++Round) {
      while (gtk_events_pending()) gtk_main_iteration();
      g_usleep(5000);
    }
  }
  // Alpha of the overlay's rendering (layer and web area) at a point, on a transparent surface.
  int AlphaAt(int X, int Y) {
    Settle();
    cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 500);
    cairo_t* Cr = cairo_create(Surface);
    gtk_widget_draw(FOverlay, Cr);
    cairo_destroy(Cr);
    cairo_surface_flush(Surface);
    uint32_t Pixel;
    std::memcpy(&Pixel, cairo_image_surface_get_data(Surface) + Y * cairo_image_surface_get_stride(Surface) + 4 * X, 4);
    cairo_surface_destroy(Surface);
    return static_cast<int>(Pixel >> 24);
  }

  // The shadow's own alpha at a point of a box at (Left, Top), at opacity 200.
  static int ShadowAlpha(int X, int Y, int Left, int Top) {
    static const TShadowImage Image = BuildShadowImage(428, 328, 5, 0);
    return static_cast<int>(Image.At(X - Left, Y - Top) >> 24) * 200 / 255;
  }

  GtkWidget* FWindow = nullptr;
  GtkWidget* FOverlay = nullptr;
  GtkWidget* FWebArea = nullptr;
  std::unique_ptr<TGtkShadowBox> FShadow;
};

} // namespace

TEST_F(ShadowLayer, FollowsTheWebArea) {
  // Web area at (100, 100) of 400 × 300: its shadow box at (96, 96) of 428 × 328, the shadow fading out from
  // x 510 (the black shape's edge) over the blur's reach.
  EXPECT_EQ(FShadow->Box().Bounds(), (TRect{96, 96, 428, 328}));
  EXPECT_GT(ShadowAlpha(505, 250, 96, 96), 100);
  EXPECT_NEAR(AlphaAt(505, 250), ShadowAlpha(505, 250, 96, 96), 1);  // right of the web area, in the shadow
  EXPECT_NEAR(AlphaAt(300, 405), ShadowAlpha(300, 405, 96, 96), 1);  // below it
  EXPECT_EQ(AlphaAt(250, 250), 255);                                 // the web area itself
  EXPECT_EQ(AlphaAt(530, 250), 0);                                   // past the box
  EXPECT_EQ(AlphaAt(50, 250), 0);

  Place(20, 30);  // the web area moves: the shadow goes with it
  Settle();
  EXPECT_EQ(FShadow->Box().Bounds(), (TRect{16, 26, 428, 328}));
  EXPECT_EQ(AlphaAt(505, 250), 0);
  EXPECT_NEAR(AlphaAt(425, 200), ShadowAlpha(425, 200, 16, 26), 1);
}

TEST_F(ShadowLayer, VisibilityAndDestruction) {
  const int Shadow = ShadowAlpha(505, 250, 96, 96);
  gtk_widget_hide(FWebArea);
  EXPECT_EQ(AlphaAt(505, 250), 0);
  FShadow->SetShadowVisible(false);
  gtk_widget_show(FWebArea);
  EXPECT_EQ(AlphaAt(505, 250), 0);  // shown again, but the shadow is off
  FShadow->SetShadowVisible(true);
  EXPECT_NEAR(AlphaAt(505, 250), Shadow, 1);
  gtk_widget_destroy(FWebArea);  // the layer lets go of it
  EXPECT_EQ(FShadow->Control(), nullptr);
  EXPECT_EQ(AlphaAt(505, 250), 0);
}
