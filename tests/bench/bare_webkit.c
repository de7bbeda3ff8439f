/* A minimal WebKitGTK program: opens one window, loads a page from disk and writes "finished" to the file named
 * by its second argument when the first navigation completes. The start-up benchmark compares the host with it. */
#include <stdio.h>
#include <webkit2/webkit2.h>

static const char* GDoneFile;

static void OnLoadChanged(WebKitWebView* View, WebKitLoadEvent Event, gpointer Data) {
  (void)View;
  (void)Data;
  if (Event != WEBKIT_LOAD_FINISHED || !GDoneFile) return;
  FILE* Out = fopen(GDoneFile, "a");
  if (Out) {
    fputs("finished\n", Out);
    fclose(Out);
  }
  GDoneFile = NULL;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: bare_webkit FILE-URI DONE-FILE\n");
    return 2;
  }
  GDoneFile = argv[2];
  gtk_init(&argc, &argv);
  GtkWidget* Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(Window), 900, 500);
  GtkWidget* View = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(Window), View);
  g_signal_connect(View, "load-changed", G_CALLBACK(OnLoadChanged), NULL);
  g_signal_connect(Window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(View), argv[1]);
  gtk_widget_show_all(Window);
  gtk_main();
  return 0;
}
