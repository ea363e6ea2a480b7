/*
 * Keeps the installer's optional callbacks in one process-wide record, and falls back to plain
 * Windows message boxes when the message or question callback is empty. InstallInstallerHooks
 * replaces the whole record, so callbacks left out are cleared.
 */
#include "product/LInstallerHooks.h"

namespace {

LInstallerHooks& Hooks() {
  static LInstallerHooks hooks;
  return hooks;
}

}  // namespace

void InstallInstallerHooks(const LInstallerHooks& hooks) { Hooks() = hooks; }

const LInstallerHooks& GetInstallerHooks() { return Hooks(); }

void ShowInstallMessage(HWND owner, const wchar_t* title, const wchar_t* text, const wchar_t* button,
                        LInstallMessageKind kind) {
  if (Hooks().showMessage) {
    Hooks().showMessage(owner, title, text, button, kind);
    return;
  }
  // Indexed by kind, so the order must follow the values of LInstallMessageKind.
  const UINT icons[] = {MB_ICONERROR, MB_ICONWARNING, MB_ICONINFORMATION};
  MessageBoxW(owner, text, title, MB_OK | icons[kind]);
}

bool AskInstallQuestion(HWND owner, const wchar_t* title, const wchar_t* text, const wchar_t* first,
                        const wchar_t* second) {
  if (Hooks().askTwoChoices) return Hooks().askTwoChoices(owner, title, text, first, second);
  return MessageBoxW(owner, text, title, MB_YESNO | MB_ICONWARNING) == IDYES;
}
