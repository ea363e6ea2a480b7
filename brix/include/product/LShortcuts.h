// The program's shortcuts (desktop, Start menu, the suite launcher's),
// Start pinning and the Add/Remove Programs entry. Every creation tries the
// machine-wide folder first and falls back to the user's own.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr const wchar_t* L_PRODUCT_SHORTCUT = L"Kestrova Animation Software.lnk";
constexpr const wchar_t* L_START_MENU_FOLDER = L"Kestrova Animation Software";
constexpr const wchar_t* L_SUITE_SHORTCUT = L"Qorvel Suite.lnk";
constexpr const wchar_t* L_UNINSTALL_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrova";

bool CreateShellLink(const wchar_t* link, const wchar_t* target, const wchar_t* description, const wchar_t* iconPath,
                     int icon, const wchar_t* arguments);
// The same; with toastIdentity the shortcut also gets the toasts'
// application user model ID and activator (product/LToastNotifications.h).
bool CreateShellLinkWithToast(const wchar_t* link, const wchar_t* target, const wchar_t* description,
                              const wchar_t* iconPath, int icon, const wchar_t* arguments, bool toastIdentity);
// True when the link can be read and points to target (compared without case).
bool ShortcutPointsTo(const wchar_t* link, const wchar_t* target);
bool CreateProductShortcut(const wchar_t* link, const wchar_t* target);
void CreateDesktopShortcut(const wchar_t* target);
void CreateStartMenuShortcut(const wchar_t* target);
// Removes the product shortcuts that point to target (any, for null).
void DeleteDesktopShortcuts(const wchar_t* target);
void DeleteStartMenuShortcut(const wchar_t* target);
void DeleteStartMenuFolder();

void CreateDesktopSuiteShortcut(const wchar_t* target);
// Deletes the suite shortcuts of the desktops unless they point elsewhere.
void DeleteDesktopSuiteShortcuts(const wchar_t* target);
void CreateStartMenuSuiteShortcut(const wchar_t* target);
void RemoveStartMenuSuiteShortcut(const wchar_t* name);
void DeleteSuiteStartMenuFolder();
bool PinToStart(const wchar_t* link);
bool UnpinFromStart(const wchar_t* link);

// Sum of the low 32 bits of the sizes of every file below the folder.
uint64_t FolderSizeBytes(const wchar_t* folder);
// Writes the entry machine-wide, or for the user when the machine-wide key
// cannot be written.
void WriteUninstallEntry(const wchar_t* program, const wchar_t* command, const wchar_t* sharedFolder);
void DeleteUninstallEntry();
