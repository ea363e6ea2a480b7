#include "ANDiscAuthoring.h"

#include "ANExportSettings.h"
#include "gen/LLog.h"
#include "gen/LTextFormat.h"

bool DiscAuthoringAvailable(int32_t type, wchar_t* message260) {
  const bool bluray = type == AN_EXPORT_BLURAY_MOVIE || type == AN_EXPORT_BLURAY_DATA;
  FormatTextW260(message260, L"Making %s discs is not available in this version.", bluray ? L"Blu-ray" : L"DVD");
  LogFormat(L"export: %s", 0, message260);
  return false;
}
