/*
 * Builds a modal, fixed-size dialog with the prompt above a drop-down of the given items, runs it,
 * and returns the chosen index when OK is used. It returns nothing when the dialog is closed any
 * other way or the toolkit is not ready.
 */
#include "GtkLanguagePicker.h"

namespace Lanternfold {

std::optional<int> TGtkLanguagePicker::ShowLanguagePicker(const TLanguagePickerDialog& Dialog) {
  if (!FApplication.EnsureToolkit()) return std::nullopt;
  GtkWidget* Window = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(Window), Dialog.Caption.c_str());
  gtk_window_set_modal(GTK_WINDOW(Window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(Window), FALSE);
  gtk_window_set_position(GTK_WINDOW(Window), GTK_WIN_POS_CENTER);
  gtk_window_set_default_size(GTK_WINDOW(Window), Dialog.Width, Dialog.Height);

  // The prompt's two lines come separated by CR LF; GTK labels break on LF.
  std::string Prompt = Dialog.Prompt;
  // Removes every CR, so "a\r\nb" becomes "a\nb".
  for (size_t Pos; (Pos = Prompt.find('\r')) != std::string::npos;) Prompt.erase(Pos, 1);
  GtkWidget* Label = gtk_label_new(Prompt.c_str());
  gtk_label_set_xalign(GTK_LABEL(Label), 0);
  GtkWidget* Combo = gtk_combo_box_text_new();
  for (const auto& Item : Dialog.Combo.Items) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(Combo), Item.c_str());
  // An ItemIndex of -1 leaves no item selected.
  gtk_combo_box_set_active(GTK_COMBO_BOX(Combo), Dialog.Combo.ItemIndex);
  gtk_widget_set_size_request(Combo, 200, -1);

  GtkWidget* Row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 30);
  gtk_box_pack_start(GTK_BOX(Row), Combo, FALSE, FALSE, 0);
  GtkWidget* Ok = gtk_dialog_add_button(GTK_DIALOG(Window), "OK", GTK_RESPONSE_OK);
  gtk_widget_set_can_default(Ok, TRUE);
  // Makes Enter choose OK.
  gtk_dialog_set_default_response(GTK_DIALOG(Window), GTK_RESPONSE_OK);

  GtkWidget* Content = gtk_dialog_get_content_area(GTK_DIALOG(Window));
  gtk_container_set_border_width(GTK_CONTAINER(Content), 20);
  gtk_box_set_spacing(GTK_BOX(Content), 10);
  gtk_box_pack_start(GTK_BOX(Content), Label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(Content), Row, FALSE, FALSE, 0);
  gtk_widget_show_all(Window);

  std::optional<int> Result;
  // gtk_dialog_run blocks in its own main loop until a response arrives.
  if (gtk_dialog_run(GTK_DIALOG(Window)) == GTK_RESPONSE_OK)
    Result = gtk_combo_box_get_active(GTK_COMBO_BOX(Combo));
  // Destroying the dialog also destroys the label, row and combo inside it.
  gtk_widget_destroy(Window);
  return Result;
}

} // namespace Lanternfold
