// The host's question dialogs in GTK.
#include "GtkDialogs.h"

#include <cstring>

namespace Lanternfold {

namespace {

// The main window, which owns the dialogs: the visible toplevel named "frmMain" (the name the main window
// gives itself), or none when it is not shown.
GtkWindow* MainWindow() {
  GtkWindow* Found = nullptr;
  GList* Windows = gtk_window_list_toplevels();
  for (GList* Item = Windows; Item && !Found; Item = Item->next) {
    GtkWidget* Widget = GTK_WIDGET(Item->data);
    if (gtk_widget_get_visible(Widget) && std::strcmp(gtk_widget_get_name(Widget), "frmMain") == 0)
      Found = GTK_WINDOW(Widget);
  }
  g_list_free(Windows);
  return Found;
}

} // namespace

std::optional<std::string> TGtkDialogs::SelectFolder(const std::string& Title) {
  if (!FApplication.EnsureToolkit()) return std::nullopt;
  GtkFileChooserNative* Dialog = gtk_file_chooser_native_new(Title.c_str(), MainWindow(),
                                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(Dialog), TRUE);
  std::optional<std::string> Chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(Dialog)) == GTK_RESPONSE_ACCEPT) {
    if (char* Folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(Dialog))) {
      Chosen = Folder;
      g_free(Folder);
    }
  }
  g_object_unref(Dialog);
  return Chosen;
}

bool TGtkDialogs::AskYesNo(const std::string& Text) {
  if (!FApplication.EnsureToolkit()) return false;
  GtkWidget* Dialog = gtk_message_dialog_new(MainWindow(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_YES_NO, "%s", Text.c_str());
  const std::string Caption = FApplication.Title();
  gtk_window_set_title(GTK_WINDOW(Dialog), Caption.empty() ? "Lanternfold" : Caption.c_str());
  const bool Yes = gtk_dialog_run(GTK_DIALOG(Dialog)) == GTK_RESPONSE_YES;
  gtk_widget_destroy(Dialog);
  return Yes;
}

} // namespace Lanternfold
