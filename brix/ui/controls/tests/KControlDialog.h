// A real modeless dialog for the control helper tests, with controls made
// by id, and the commands it receives.
#pragma once

#include <windows.h>

#include <vector>

#include "KTestSupport.h"
#include "ui/window/LDialog.h"

namespace ktest {

class ControlDialog : public LDialog {
 public:
  // Plain (not themed) unless asked; 400 x 300 client pixels.
  explicit ControlDialog(bool themed = false) {
    created = LDialog::CreateModeless(this, nullptr);
    if (!themed) DisableDarkTheme(this);
    SetWindowPos(Window(), nullptr, 100, 100, 420, 340, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ~ControlDialog() override {
    if (Window()) DestroyWindow(Window());
  }

  HWND Add(const wchar_t* className, const wchar_t* text, int id, DWORD style = 0, DWORD exStyle = 0) {
    const HWND control = CreateChildControl(this, className, text, UINT(id), WS_CHILD | WS_VISIBLE | WS_TABSTOP | style,
                                            exStyle);
    if (control) SetWindowPos(control, nullptr, 10, 10 + 30 * (id % 8), 120, 24, SWP_NOZORDER | SWP_NOACTIVATE);
    return control;
  }
  HWND Item(int id) const { return GetDlgItem(Window(), id); }

  // WM_COMMAND received: (wParam, lParam).
  struct Command {
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Command> commands;
  // The wParams of the commands that came from menus and accelerators (no
  // control window), in order.
  std::vector<WPARAM> MenuCommands() const {
    std::vector<WPARAM> out;
    for (const Command& c : commands)
      if (!c.lParam) out.push_back(c.wParam);
    return out;
  }
  void OnCommand(UINT id, UINT code) override {
    (void)id;
    (void)code;
  }
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND) commands.push_back({wParam, lParam});
    return LDialog::DialogProc(message, wParam, lParam);
  }

  bool created = false;
};

inline void Pump(unsigned ms = 50) {
  PumpMessagesUntil([] { return false; }, ms);
}

}  // namespace ktest
