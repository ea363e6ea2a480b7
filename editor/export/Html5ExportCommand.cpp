// The Save HTML5 command's steps and the stand-ins of its dialogs.
#include "export/Html5ExportCommand.h"

#include <shlobj.h>

#include <cwchar>
#include <string>

#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "model/ANProject.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LProgressDialog.h"

// Finds the output folder, fills the export settings from the stored values and runs the export
// under a progress window. PrepareHtml5Export comes first and fills a settings object that the
// caller owns. RunHtml5ExportTask then works through a pointer to that object, so it must stay
// alive until the run returns.
const wchar_t kHtml5ExportFailedText[] = L"Failed to save project as HTML5";

void GetHtml5ExportFolder(wchar_t* folder260) {
  folder260[0] = 0;
  if (ReadSetting(kHtml5ExportSection, L"OutputFolder", L"", folder260) && folder260[0]) return;
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder260))) folder260[0] = 0;
}

bool PrepareHtml5Export(ANProject* project, Html5ExportSettings* settings) {
  wchar_t parent[260], folder[260];
  GetHtml5ExportFolder(parent);
  // The parent is empty when neither the setting nor the Documents folder gave a path; settings is
  // then left untouched.
  if (!parent[0] || !MakeHtml5FolderName(parent, folder)) return false;
  LoadHtml5ExportSettings(settings, project, folder, project ? project->items : nullptr,
                          ReadSettingInt(kHtml5ExportSection, L"CanvasWidth", 1024),
                          ReadSettingInt(kHtml5ExportSection, L"CanvasHeight", 576),
                          ReadSettingInt(kHtml5ExportSection, L"LoopCount", 0));
  return true;
}

namespace {

struct Html5ExportTask {
  Html5ExportSettings* settings;
  LResult Run(LCancelCheck& check) {
    // The job is local, so its destructor removes the temporary folder and the converted
    // compositions before Run returns, after a cancel or a failure too.
    Html5ExportJob job(settings);
    return WriteHtml5Site(job, check);
  }
};

}  // namespace

LResult RunHtml5ExportTask(HWND parent, Html5ExportSettings* settings) {
  Html5ExportTask task{settings};
  const int result = RunTaskWithProgress(parent, L"Saving...", task);
  return result == 0 ? L_DONE : result == 1 ? L_CANCELLED : L_FAILED;
}
