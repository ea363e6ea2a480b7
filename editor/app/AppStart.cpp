#include "AppStart.h"

#include <windows.h>

#include "AppAcmCodecSources.h"
#include "AppDirectShowCodecSources.h"
#include "AppWmCodecSources.h"
#include "effects/ANEffectsServices.h"
#include "gen/LLog.h"
#include "media/LAudioImportBackends.h"
#include "media/LDiscCdAccess.h"
#include "product/LHelpLinks.h"
#include "product/LProductServices.h"
#include "render/ANRenderServices.h"
#include "ui/svg/LSvgRenderContext.h"
#include "ui/window/LProgressDialog.h"
#include "ui/window/LWindow.h"

void StartProgram(const wchar_t* logFolder) {
  if (logFolder)
    llog_detail::LogStartIn(logFolder);
  else
    LogStart();
  // Lower modules call up only through hooks: install them before anything runs.
  InstallProductServices();
  InstallProgressDialogRunner();
  SetHelpTopicOpener(OpenProductHelpTopic);
  InstallSvgDrawServices();
  InstallRenderServices();
  InstallEffectsServices();
  InstallMediaAudioImport();
  InstallAcmCodecSources();
  InstallWmCodecSources();
  InstallDirectShowCodecSources();
  InstallDiscCdAccess();
  LogText(L"Kestrova started");
}

void EndProgram(int result) {
  LogFormat(L"Kestrova ended with result %d", 0, result);
  LogStop();
}

bool RestrictDllSearch() {
  SetDllDirectoryW(L"");
  // Wine keeps the current folder for an empty DLL folder: the default
  // folders (the program's, the system's, those added) are made the only
  // ones. A library loaded by full path with the altered search still finds
  // its neighbours.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  using SetSearchPathModeFn = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto setDefault =
      kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(
                   reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
             : nullptr;
  const bool restricted = setDefault && setDefault(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  const auto setMode =
      kernel ? reinterpret_cast<SetSearchPathModeFn>(
                   reinterpret_cast<void*>(GetProcAddress(kernel, "SetSearchPathMode")))
             : nullptr;
  if (setMode) setMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);
  return restricted;
}
