// Drives the WebKitGTK engine adapter the way the host does and prints every event it sees, one per line, so a
// script can check the adapter from outside. The files of a folder are served as if they were the application's
// packaged content (an in-memory map, path -> bytes); a second folder can be mapped to https://web.server/.
//
// Usage: lanternfold_engine_harness --content DIR [--webroot DIR] [--profile DIR] [--args TEXT] [--dark]
//                                   [--start URI] [--capture FILE] [--fail-uri URI] [--timeout SECONDS]
//                                   [--zoom FACTOR] [--user-agent TEXT] [--commands]
//
// The page says "harness:done" when its own checks are over; the harness then captures the view (--capture),
// navigates to --fail-uri (when given) to see a failed navigation, and ends. With --commands the harness instead
// walks through the engine's commands once the start page has completed: a second page, back, forward, a reload
// that bypasses the cache, clearing the cache, select all + copy (the clipboard text is printed) and the
// developer tools window, printing what the engine reports after each.
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Diagnostics.h"
#include "platform/gtk/WebKitEngine.h"

namespace {

using namespace Lanternfold;

void Print(const std::string& Line) {
  std::fwrite(Line.data(), 1, Line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string ContentTypeFor(const std::string& Path) {
  static const std::map<std::string, std::string> Types = {
      {".html", "text/html"},          {".css", "text/css"},        {".js", "text/javascript"},
      {".json", "application/json"},   {".png", "image/png"},       {".wav", "audio/wav"},
      {".ttf", "font/ttf"},            {".otf", "font/otf"},        {".txt", "text/plain"},
      {".svg", "image/svg+xml"},       {".woff", "font/woff"},      {".woff2", "font/woff2"}};
  const auto Dot = Path.rfind('.');
  const auto Found = Dot == std::string::npos ? Types.end() : Types.find(Path.substr(Dot));
  return Found == Types.end() ? "application/octet-stream" : Found->second;
}

std::string PercentDecode(const std::string& Text) {
  gchar* Decoded = g_uri_unescape_string(Text.c_str(), nullptr);
  std::string Out = Decoded ? Decoded : "";
  g_free(Decoded);
  return Out;
}

struct THarness : IBrowserEvents {
  GtkWidget* Window = nullptr;
  TWebKitEngine* Engine = nullptr;
  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> Files;
  std::string WebRoot, StartUri = "file:///index.html", CapturePath, FailUri;
  bool Dark = false, Finishing = false, FailureSeen = false, Commands = false;
  int CommandStep = 0;
  // The document that asked to leave ("harness:leave"); it is answered once the next navigation has started.
  uint64_t LeavingSender = 0;
  int ExitCode = 0;

  void LoadContent(const std::filesystem::path& Root) {
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root)) {
      if (!Entry.is_regular_file()) continue;
      std::ifstream In(Entry.path(), std::ios::binary);
      auto Bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(In),
                                                          std::istreambuf_iterator<char>());
      Files["/" + std::filesystem::relative(Entry.path(), Root).generic_string()] = std::move(Bytes);
    }
  }

  void WVBrowser1AfterCreated() override {
    Print("AfterCreated");
    if (!WebRoot.empty()) Engine->SetVirtualHostNameToFolderMapping("web.server", WebRoot);
    if (Dark) Engine->SetPreferredColorScheme(TColorScheme::Dark);
    Engine->AddWebResourceRequestedFilter("file:///*");
    Engine->Navigate(StartUri);
  }
  void WVBrowser1InitializationError(const std::string& ErrorText) override { Print("InitializationError " + ErrorText); }
  void WVBrowser1NavigationStarting(const std::string& Uri) override {
    Print("NavigationStarting " + Uri);
    // As the host does with its client script: it must reach the new document before the page's scripts.
    Engine->ExecuteScript("window.__hostInjected = (window.__hostInjected || 0) + 1;");
    // A late answer to the document that is being left: it must not run in the next one.
    if (LeavingSender) {
      Engine->AnswerDocument(std::exchange(LeavingSender, 0), "window.__lateAnswer = true;");
      Print("AnsweredWhileLeaving");
    }
  }
  void WVBrowser1ContentLoading() override { Print("ContentLoading"); }
  void WVBrowser1DOMContentLoaded() override {
    Print("DOMContentLoaded");
    Engine->ExecuteScript("window.__domReadyScript = true;");
  }
  void WVBrowser1NavigationCompleted(bool Success) override {
    Print(std::string("NavigationCompleted ") + (Success ? "1" : "0"));
    Engine->ExecuteScript("window.chrome.webview.postMessage('completion-script ' + location.pathname);");
    if (Commands && Success) NextCommand();
    if (Finishing && !Success && !FailureSeen) {
      FailureSeen = true;
      // Stay a little: a second completion of the same navigation would show up here.
      g_timeout_add(1500, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    }
  }
  void WVBrowser1DocumentTitleChanged() override { Print("TitleChanged " + Engine->DocumentTitle()); }
  void WVBrowser1WebMessageReceived(const std::string& Text) override {
    Print("WebMessage " + Text);
    if (Text == "harness:done" && !Finishing) Finish();
    if (Text == "harness:leave") {
      LeavingSender = Engine->MessageSender();
      Engine->Navigate("file:///left.html");
    }
  }
  TWebResourceResponse WVBrowser1WebResourceRequested(const std::string& Uri) override {
    TWebResourceResponse Response;
    std::string Path = Uri.substr(std::string("file://").size());
    Path = PercentDecode(Path.substr(0, Path.find_first_of("?#")));
    const auto Found = Files.find(Path);
    if (Found != Files.end()) {
      Response.Status = 200;
      Response.Reason = "OK";
      Response.ContentType = ContentTypeFor(Path);
      Response.BodyData = Found->second->data();
      Response.BodySize = Found->second->size();
      Response.BodyOwner = Found->second;
    } else {
      Response.ContentType = "text/plain";
      const std::string Text = "not found";
      Response.Owned.assign(Text.begin(), Text.end());
    }
    Print("Request " + Uri + " " + std::to_string(Response.Status));
    return Response;
  }

  // One step of the command walk per completed navigation.
  void NextCommand() {
    const auto History = [this] {
      return std::string(" back ") + (Engine->CanGoBack() ? "1" : "0") + " forward " + (Engine->CanGoForward() ? "1" : "0");
    };
    switch (CommandStep++) {
    case 0: Engine->Navigate("file:///cmd2.html"); break;
    case 1: Print("Command navigate " + Engine->Source() + History()); Engine->GoBack(); break;
    case 2: Print("Command back " + Engine->Source() + History()); Engine->GoForward(); break;
    case 3:
      Print("Command forward " + Engine->Source() + History());
      Engine->ExecuteScript("window.__beforeReload = true;");
      Engine->ReloadIgnoringCache();
      break;
    case 4:
      Engine->ExecuteScript("window.chrome.webview.postMessage('reloaded ' + (window.__beforeReload ? 'no' : 'yes'));");
      Engine->ClearCache();
      Engine->ExecuteEditingCommand("SelectAll");
      Engine->ExecuteEditingCommand("Copy");
      g_timeout_add(500, [](gpointer Self) -> gboolean {
        auto* H = static_cast<THarness*>(Self);
        gchar* Text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        Print(std::string("Command copy ") + (Text ? Text : "(nothing)"));
        g_free(Text);
        H->Engine->OpenDevToolsWindow();
        g_timeout_add(1500, [](gpointer Self) -> gboolean {
          auto* H = static_cast<THarness*>(Self);
          WebKitWebInspector* Inspector = webkit_web_view_get_inspector(H->Engine->View());
          Print(std::string("Command devtools ") + (webkit_web_inspector_get_web_view(Inspector) ? "open" : "closed"));
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        }, H);
        return G_SOURCE_REMOVE;
      }, this);
      break;
    default: break;
    }
  }

  void Finish() {
    Finishing = true;
    Print("Source " + Engine->Source());
    // The pointer rests on the page's top left corner (where the folder page has a link) for the status bar.
    GdkWindow* ViewWindow = gtk_widget_get_window(GTK_WIDGET(Engine->View()));
    GdkDevice* Pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    gint X = 0, Y = 0;
    if (ViewWindow && Pointer) {
      gdk_window_get_origin(ViewWindow, &X, &Y);
      gdk_device_warp(Pointer, gdk_window_get_screen(ViewWindow), X + 40, Y + 20);
    }
    g_timeout_add(700, [](gpointer Self) -> gboolean {
      static_cast<THarness*>(Self)->Capture();
      return G_SOURCE_REMOVE;
    }, this);
  }

  void Capture() {
    Print("StatusBarText " + Engine->StatusText());
    Engine->CapturePreview([this](std::vector<uint8_t> Png) {
      const bool IsPng = Png.size() > 8 && Png[1] == 'P' && Png[2] == 'N' && Png[3] == 'G';
      Print("Captured " + std::string(IsPng ? "png " : "not-png ") + std::to_string(Png.size()));
      if (!CapturePath.empty()) std::ofstream(CapturePath, std::ios::binary).write(
          reinterpret_cast<const char*>(Png.data()), static_cast<std::streamsize>(Png.size()));
      if (FailUri.empty())
        gtk_main_quit();
      else
        Engine->Navigate(FailUri);
    });
  }
};

} // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  InitTraceFromEnvironment();
  THarness Harness;
  TEngineEnvironmentOptions Options;
  std::string Content, UserAgent;
  double Zoom = 0;
  int TimeoutSeconds = 60;
  for (int I = 1; I < argc; ++I) {
    const std::string Name = argv[I];
    const std::string Value = I + 1 < argc ? argv[I + 1] : "";
    if (Name == "--dark") {
      Harness.Dark = true;
      continue;
    }
    if (Name == "--commands") {
      Harness.Commands = true;
      continue;
    }
    ++I;
    if (Name == "--content") Content = Value;
    else if (Name == "--webroot") Harness.WebRoot = Value;
    else if (Name == "--profile") Options.UserDataFolder = Value;
    else if (Name == "--args") Options.BrowserArguments = Value;
    else if (Name == "--start") Harness.StartUri = Value;
    else if (Name == "--capture") Harness.CapturePath = Value;
    else if (Name == "--fail-uri") Harness.FailUri = Value;
    else if (Name == "--timeout") TimeoutSeconds = std::stoi(Value);
    else if (Name == "--zoom") Zoom = std::stod(Value);
    else if (Name == "--user-agent") UserAgent = Value;
    else {
      std::fprintf(stderr, "unknown option %s\n", Name.c_str());
      return 2;
    }
  }
  if (Content.empty()) {
    std::fprintf(stderr, "--content DIR is required\n");
    return 2;
  }
  Harness.LoadContent(Content);

  Harness.Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(Harness.Window), 900, 600);
  GtkWidget* WebPanel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(Harness.Window), WebPanel);
  gtk_widget_show_all(Harness.Window);
  auto Engine = std::make_unique<TWebKitEngine>(GTK_CONTAINER(WebPanel));
  Harness.Engine = Engine.get();

  Print("RuntimeVersion " + Engine->InstalledRuntimeVersion());
  Engine->SetDeveloperToolsEnabled(true);
  // Settings made before the browser exists apply when it is created.
  if (Zoom > 0) Engine->SetZoomFactor(Zoom);
  if (!UserAgent.empty()) Engine->SetUserAgent(UserAgent);
  Engine->CreateEnvironment(Options);
  if (!Engine->EnvironmentReady()) {
    Print("EnvironmentFailed " + Engine->InitializationErrorText());
    return 1;
  }
  Engine->CreateBrowser(Harness);
  Print(std::string("BrowserCreated ") + (Engine->BrowserCreated() ? "1" : "0"));

  g_timeout_add_seconds(static_cast<guint>(TimeoutSeconds),
                        [](gpointer Data) -> gboolean {
                          Print("HarnessTimeout");
                          static_cast<THarness*>(Data)->ExitCode = 3;
                          gtk_main_quit();
                          return G_SOURCE_REMOVE;
                        },
                        &Harness);
  gtk_main();
  Engine->CloseBrowser();
  Print(std::string("Closed ") + (Engine->BrowserCreated() ? "0" : "1"));
  Engine.reset();
  gtk_widget_destroy(Harness.Window);
  return Harness.ExitCode;
}
