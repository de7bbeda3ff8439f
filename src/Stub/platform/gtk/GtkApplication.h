#pragma once
// The GTK 3 realisation of the application object, the main window and the connection check.
#include <gtk/gtk.h>

#include "platform/IApplication.h"

namespace Lanternfold {

class TGtkApplication : public IApplication {
public:
  TGtkApplication() = default;
  ~TGtkApplication() override;
  void SetTitle(const std::string& Title) override { FTitle = Title; }
  void SetProgramClass(const std::string& Name) override;
  std::string Title() const override { return FTitle; }
  void ShowMessage(const std::string& Text, TMessageKind Kind) override;
  bool ShowRuntimeInstallDialog(const std::string& FirstLine, const std::string& SecondLine,
                                const std::string& ThirdLine) override;
  std::unique_ptr<IMainWindow> CreateMainWindow(const std::string& ClassName, IMainWindowEvents& Events) override;
  std::unique_ptr<IChildWindow> CreateChildWindow(IChildWindowEvents& Events, IChildWindow* Owner) override;
  // In GtkAboutWindow.cpp.
  std::unique_ptr<IAboutWindow> CreateAboutWindow(IAboutWindowEvents& Events) override;
  TWindowRect WorkArea() const override;
  TScreenPoint CursorPosition() const override;
  int MonitorCount() const override;
  void Run() override;
  void Terminate() override;
  bool ApplyStyle(const std::string& StyleSheet) override;
  void Post(std::function<void()> Work, unsigned DelayMs = 0) override;
  uint32_t SetTimer(unsigned IntervalMs, std::function<void()> Tick) override;
  void KillTimer(uint32_t Id) override;
  uint64_t TickCount() const override;

  // Opens the display on first use; false when there is none.
  bool EnsureToolkit();

private:
  std::string FTitle;
  std::string FProgramClass; // set by SetProgramClass; the toolkit's start would otherwise capitalise it
  bool FToolkitTried = false, FToolkitReady = false;
  GtkCssProvider* FStyleProvider = nullptr;
  GtkWindow* FMainWindow = nullptr; // owner of the child windows that have no other

};

class TGioConnectionCheck : public IConnectionCheck {
public:
  bool InternetAvailable() override;
};

} // namespace Lanternfold
