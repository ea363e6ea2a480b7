// What the installer and uninstaller borrow from the program above the
// product layer: its message boxes, its wizards and the undo snapshot kept
// across an installation. The program installs them at start-up; without
// them a message is a plain box and the wizards are not available (the
// installation and the removal then do nothing and say so in the log).
#pragma once

#include <windows.h>

#include <cstdint>

enum LInstallMessageKind { L_INSTALL_MESSAGE_ERROR, L_INSTALL_MESSAGE_WARNING, L_INSTALL_MESSAGE_INFORMATION };

struct LInstallerHooks {
  // Shows a message with one button captioned as given and the icon of its
  // kind.
  void (*showMessage)(HWND owner, const wchar_t* title, const wchar_t* text, const wchar_t* button,
                      LInstallMessageKind kind) = nullptr;
  // Asks a question with two buttons captioned as given and the warning
  // icon; true for the first.
  bool (*askTwoChoices)(HWND owner, const wchar_t* title, const wchar_t* text, const wchar_t* first,
                        const wchar_t* second) = nullptr;
  // The interactive installation; its result is the installer's exit code.
  // startInstall starts the copy (false when it could not start);
  // installResult answers its result (1 while it runs unless wait is set).
  // The optional programs the user chose go to related (bit i for row i of
  // product/LOptionalPrograms.h), installed after a successful copy.
  int (*runInstallWizard)(HWND marker, bool (*startInstall)(), int (*installResult)(bool wait),
                          uint32_t* related) = nullptr;
  // The uninstall wizard: true when the user chose to uninstall.
  bool (*runUninstallWizard)() = nullptr;
  // Copies the newest undo snapshot aside before the installation, and back
  // afterwards (registering ".apj" when it is not associated yet).
  void (*keepNewestSnapshot)() = nullptr;
  void (*restoreNewestSnapshot)(const wchar_t* program) = nullptr;
};

void InstallInstallerHooks(const LInstallerHooks& hooks);
const LInstallerHooks& GetInstallerHooks();

// The question through the hook, else a plain box with Yes (the first)
// and No.
bool AskInstallQuestion(HWND owner, const wchar_t* title, const wchar_t* text, const wchar_t* first,
                        const wchar_t* second);
// The message through the hook, else a plain box.
void ShowInstallMessage(HWND owner, const wchar_t* title, const wchar_t* text, const wchar_t* button,
                        LInstallMessageKind kind);
