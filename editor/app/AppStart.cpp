#include "AppStart.h"

#include "AppAcmCodecSources.h"
#include "effects/ANEffectsServices.h"
#include "gen/LLog.h"
#include "media/LAudioImportBackends.h"
#include "product/LProductServices.h"
#include "render/ANRenderServices.h"
#include "ui/svg/LSvgRenderContext.h"
#include "ui/window/LProgressDialog.h"

void StartProgram(const wchar_t* logFolder) {
  if (logFolder)
    llog_detail::LogStartIn(logFolder);
  else
    LogStart();
  // Lower modules call up only through hooks: install them before anything runs.
  InstallProductServices();
  InstallProgressDialogRunner();
  InstallSvgDrawServices();
  InstallRenderServices();
  InstallEffectsServices();
  InstallMediaAudioImport();
  InstallAcmCodecSources();
  LogText(L"Kestrova started");
}

void EndProgram(int result) {
  LogFormat(L"Kestrova ended with result %d", 0, result);
  LogStop();
}
