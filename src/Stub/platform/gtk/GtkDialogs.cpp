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

// A pattern GTK matches as the dialogs of other systems do: without regard to letter case ("*.txt" also shows
// "NOTES.TXT"), and "*.*" for every file, not only names with a dot.
std::string CaseBlindPattern(const std::string& Pattern) {
  if (Pattern == "*.*") return "*";
  std::string Out;
  for (const char Ch : Pattern) {
    const char Lower = g_ascii_tolower(Ch), Upper = g_ascii_toupper(Ch);
    if (Lower == Upper) {
      Out.push_back(Ch);
    } else {
      Out += '[';
      Out += Lower;
      Out += Upper;
      Out += ']';
    }
  }
  return Out;
}

// The chosen file's path, when the dialog was accepted.
std::optional<std::string> RunChooser(GtkFileChooserNative* Dialog) {
  std::optional<std::string> Chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(Dialog)) == GTK_RESPONSE_ACCEPT) {
    if (char* Path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(Dialog))) {
      Chosen = Path;
      g_free(Path);
    }
  }
  return Chosen;
}

} // namespace

std::optional<std::string> TGtkDialogs::OpenFile(const TFileDialogOptions& Options) {
  return ChooseFile(GTK_FILE_CHOOSER_ACTION_OPEN, Options);
}

std::optional<std::string> TGtkDialogs::SaveFile(const TFileDialogOptions& Options) {
  return ChooseFile(GTK_FILE_CHOOSER_ACTION_SAVE, Options);
}

std::optional<std::string> TGtkDialogs::ChooseFile(GtkFileChooserAction Action, const TFileDialogOptions& Options) {
  if (!FApplication.EnsureToolkit()) return std::nullopt;
  GtkFileChooserNative* Dialog =
      gtk_file_chooser_native_new(Options.Title.c_str(), MainWindow(), Action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(Dialog), TRUE);
  GtkFileChooser* Chooser = GTK_FILE_CHOOSER(Dialog);
  bool First = true;
  for (const auto& Filter : Options.Filters) {
    GtkFileFilter* Entry = gtk_file_filter_new();
    gtk_file_filter_set_name(Entry, Filter.Description.c_str());
    for (const auto& Pattern : Filter.Patterns) gtk_file_filter_add_pattern(Entry, CaseBlindPattern(Pattern).c_str());
    gtk_file_chooser_add_filter(Chooser, Entry); // the chooser takes the floating reference
    if (First) gtk_file_chooser_set_filter(Chooser, Entry);
    First = false;
  }
  if (Action == GTK_FILE_CHOOSER_ACTION_SAVE)
    gtk_file_chooser_set_do_overwrite_confirmation(Chooser, Options.OverwritePrompt ? TRUE : FALSE);
  // The initial name: a full path opens its folder; the name itself can be typed in only in a save dialog.
  const std::string& Name = Options.FileName;
  const size_t Slash = Name.rfind('/');
  if (!Name.empty() && Name.front() == '/' && Slash != std::string::npos)
    gtk_file_chooser_set_current_folder(Chooser, Slash == 0 ? "/" : Name.substr(0, Slash).c_str());
  const std::string BaseName = Slash == std::string::npos ? Name : Name.substr(Slash + 1);
  if (Action == GTK_FILE_CHOOSER_ACTION_SAVE && !BaseName.empty())
    gtk_file_chooser_set_current_name(Chooser, BaseName.c_str());
  std::optional<std::string> Chosen = RunChooser(Dialog);
  g_object_unref(Dialog);
  return Chosen;
}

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
