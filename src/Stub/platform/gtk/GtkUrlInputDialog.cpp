// The address prompt in GTK: a fixed-size dialog of 450 x 150 pixels centred on the screen, the prompt at the
// top left, one line of text below it (first in the focus order) and OK (the default) and Cancel at the lower
// right. Enter in the text confirms, Escape and the close box cancel.
#include "GtkDialogs.h"

namespace Lanternfold {

namespace {
constexpr int DialogWidth = 450, DialogHeight = 150;
constexpr int Margin = 16, EditTop = 40, ButtonWidth = 75;
} // namespace

bool TGtkDialogs::ShowUrlInputDialog(const std::string& Title, const std::string& Prompt, std::string& Text) {
  if (!FApplication.EnsureToolkit()) return false;
  GtkWidget* Dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(Dialog), Title.c_str());
  gtk_window_set_modal(GTK_WINDOW(Dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(Dialog), FALSE);
  gtk_window_set_position(GTK_WINDOW(Dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_type_hint(GTK_WINDOW(Dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_widget_set_size_request(Dialog, DialogWidth, DialogHeight);

  GtkWidget* Area = gtk_dialog_get_content_area(GTK_DIALOG(Dialog));
  gtk_container_set_border_width(GTK_CONTAINER(Area), 0);
  GtkWidget* Fixed = gtk_fixed_new();
  GtkWidget* Label = gtk_label_new(Prompt.c_str());
  gtk_fixed_put(GTK_FIXED(Fixed), Label, Margin, Margin);
  GtkWidget* Edit = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(Edit), Text.c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(Edit), TRUE);
  gtk_widget_set_size_request(Edit, DialogWidth - 2 * Margin, -1);
  gtk_fixed_put(GTK_FIXED(Fixed), Edit, Margin, EditTop);
  gtk_box_pack_start(GTK_BOX(Area), Fixed, TRUE, TRUE, 0);

  // The buttons sit in the dialog's action area at the lower right: OK, then Cancel, each 75 pixels wide.
  GtkWidget* Ok = gtk_dialog_add_button(GTK_DIALOG(Dialog), "OK", GTK_RESPONSE_OK);
  GtkWidget* Cancel = gtk_dialog_add_button(GTK_DIALOG(Dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_widget_set_size_request(Ok, ButtonWidth, -1);
  gtk_widget_set_size_request(Cancel, ButtonWidth, -1);
  gtk_dialog_set_default_response(GTK_DIALOG(Dialog), GTK_RESPONSE_OK);

  gtk_widget_show_all(Dialog);
  gtk_widget_grab_focus(Edit);
  const bool Confirmed = gtk_dialog_run(GTK_DIALOG(Dialog)) == GTK_RESPONSE_OK;
  if (Confirmed) Text = gtk_entry_get_text(GTK_ENTRY(Edit));
  gtk_widget_destroy(Dialog);
  return Confirmed;
}

} // namespace Lanternfold
