// Windows toast notifications and the COM server that answers a click on
// one. A toast belongs to the program's application user model ID, which
// setup also puts on the Start-menu shortcut together with the CLSID of the
// activator class ("ToastActivatorCLSID", machine-wide section "Settings");
// Windows starts "<program> -systemnotifyevent" to serve a click when the
// program is not running.
//
// Every Windows Runtime call goes through entry points resolved at run time
// on Windows 8 and later only; elsewhere (Windows 7, Wine, which answers no
// version above 5) nothing is loaded, every toast call fails with E_FAIL and
// no toast is shown: the program goes on without them.
#pragma once

#include <windows.h>
#include <hstring.h>
#include <inspectable.h>
#include <roapi.h>

// The application user model ID of the shortcut and of every toast.
extern const wchar_t L_APP_USER_MODEL_ID[];
// The installed-reminder toast's texts.
extern const wchar_t L_INSTALLED_TOAST_TITLE[];
extern const wchar_t L_INSTALLED_TOAST_TEXT[];

// The Windows Runtime entry points the program uses.
struct LWinRtEntryPoints {
  HRESULT(WINAPI* getActivationFactory)(HSTRING classId, REFIID iid, void** factory) = nullptr;
  HRESULT(WINAPI* activateInstance)(HSTRING classId, IInspectable** instance) = nullptr;
  HRESULT(WINAPI* initialize)(RO_INIT_TYPE type) = nullptr;
  HRESULT(WINAPI* createString)(const wchar_t* text, UINT32 length, HSTRING* string) = nullptr;
  HRESULT(WINAPI* deleteString)(HSTRING string) = nullptr;
  const wchar_t*(WINAPI* getStringRawBuffer)(HSTRING string, UINT32* length) = nullptr;
};

// Once per process and only on Windows 8 or later: loads the runtime's and
// the strings' API sets, resolves the entry points and initialises the
// runtime for the multithreaded apartment. True when the activation entry
// points are there.
bool LoadWinRtFunctions();
// The entry points in use (all null until loaded).
const LWinRtEntryPoints& GetWinRtEntryPoints();
// For tests: the entry points of a runtime of their own (a stand-in runtime
// object model), taken as loaded. Answers the previous ones.
LWinRtEntryPoints ReplaceWinRtEntryPoints(const LWinRtEntryPoints& entryPoints);

// The XML text of a toast with two lines, each escaped ("&amp;", "&lt;",
// "&gt;", "&quot;", "&apos;") and cut to 259 characters.
void EscapeToastText(const wchar_t* text, wchar_t* out260);
void MakeTwoLineToastXml(const wchar_t* title, const wchar_t* text, wchar_t* xml, size_t count);

// Sets the application user model ID and, when "ToastActivatorCLSID" is a
// GUID, the activator CLSID on the shortcut (an IShellLink's object) through
// its property store. The first failure.
HRESULT SetShortcutToastProperties(IUnknown* shortcut);
// Makes "ToastActivatorCLSID" once and writes the current user's
// "SOFTWARE\Classes\CLSID\{clsid}\LocalServer32" = "\"program\" -systemnotifyevent".
bool RegisterToastActivator(const wchar_t* programPath);
// Deletes that LocalServer32 key when the CLSID is set.
void UnregisterToastActivator();
// Registers the activator's class object for this process (a CLSID that is
// not a GUID registers nothing); RevokeToastClassObject undoes it.
bool RegisterToastClassObject();
void RevokeToastClassObject();
// True once Windows called the activator in this process.
bool ToastWasActivated();

// Shows the toast of the XML text with the program's identity; true when
// every step succeeded.
bool ShowToast(const wchar_t* xml);
// Windows 10 and later: "Kestrova Animation Software has been installed",
// "Click here to run Kestrova".
bool ShowInstalledToast();
// Windows 10 and later: removes the program's toasts of the group "User".
void ClearUserToasts();

// "-systemnotifyevent": serves the activator until a click came or the
// message loop ends. Exit code 0.
int RunToastServer();
// "-notifyinstalled": deletes the reminder task, and with the feature switch
// "LGXl" on shows the installed toast. Exit code 0 when the task went.
int RunNotifyInstalled();
