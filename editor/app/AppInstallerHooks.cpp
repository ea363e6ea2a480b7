/*
 * Fills a table of captureless functions and hands it to InstallInstallerHooks, so the product
 * layer can show messages, run both wizards and keep the autosave without calling editor code
 * directly.
 */
#include "AppInstallerHooks.h"
#include "AppUninstallWizard.h"

#include "mainwindow/ANProjectCommands.h"
#include "AppInstallWizard.h"
#include "product/LInstallerHooks.h"
#include "ui/window/LMessageBoxes.h"

void InstallAppInstallerHooks() {
  LInstallerHooks hooks;
  hooks.showMessage = [](HWND owner, const wchar_t* title, const wchar_t* text, const wchar_t* button,
                         LInstallMessageKind kind) {
    // kind indexes both arrays, so its values must run from 0 to 2 in the order error, warning,
    // information: 1 gives TD_WARNING_ICON with MB_ICONWARNING.
    const PCWSTR icons[] = {TD_ERROR_ICON, TD_WARNING_ICON, TD_INFORMATION_ICON};
    const UINT styles[] = {MB_ICONERROR, MB_ICONWARNING, MB_ICONINFORMATION};
    ShowMessageOneButton(button, owner, text, title, icons[kind], MB_OK | styles[kind]);
  };
  hooks.askTwoChoices = [](HWND owner, const wchar_t* title, const wchar_t* text, const wchar_t* first,
                          const wchar_t* second) { return AskTwoChoices(first, second, owner, text, title); };
  hooks.runUninstallWizard = RunUninstallWizard;
  hooks.keepNewestSnapshot = [] { PreserveAutosaveForInstall(); };
  hooks.restoreNewestSnapshot = [](const wchar_t* program) { RestoreAutosaveAfterInstall(program); };
  hooks.runInstallWizard = RunInstallWizard;
  InstallInstallerHooks(hooks);
}
