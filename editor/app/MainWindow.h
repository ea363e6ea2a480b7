// The editor's main window.
//
// Its panels, command bar, menus and project handling are not built yet: this
// window is the frame alone, with a File menu (the recent files and Exit) and
// the Help menu, and a line that says so. A project it is asked to open is
// logged and named in that line, and nothing is opened. It has no unsaved
// work, so it closes when asked.
#pragma once

#include "MainFrame.h"

class ANMainWindow : public LMainFrame {
 public:
  ANMainWindow() = default;

  void ProcessCommandLine(const wchar_t* const* argv, int argc) override;
  void OpenRecentFile(const wchar_t* path) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Layout(int width, int height) override;
  void OnCommand(UINT id, UINT notificationCode) override;

 private:
  void ShowNotice(const wchar_t* project);
  HWND notice_ = nullptr;
};

// The main window while it exists, else null.
ANMainWindow* CurrentMainWindow();
void SetCurrentMainWindow(ANMainWindow* window);
