// The Save HTML5 command of the main window.
#include "ANMainWindow.h"

#include "export/Html5ExportCommand.h"
#include "export/Html5Preview.h"
#include "product/LUsageStats.h"
#include "ui/window/LMessageBoxes.h"

void ANMainWindow::SaveHtml5() {
  ANComposition* active = project_.active;
  if (!active) {
    ShowCommandTip(kCommandSaveHtml5, L"Create a new project to use the Save HTML5 tool");
    return;
  }
  wchar_t folder[260];
  GetHtml5ExportFolder(folder);
  // An empty folder skips the disk-space question instead of ending the command.
  if (folder[0] && !WarnLowDiskSpace(folder)) return;
  // No composition preview plays yet, so there is none to stop.
  const LImageInfo& frame = active->format.frameFormat;
  // Both sizes must be above zero to avoid a division by zero. The cast keeps the fraction: 1920
  // by 1080 gives about 1.78, not 1.
  const double aspect = frame.width > 0 && frame.height > 0 ? double(frame.width) / frame.height : active->Aspect();
  const bool confirmed = ShowHtml5ExportDialog(Window(), aspect);
  // Counted before the answer is looked at, so a cancelled dialog counts too.
  CountUsage(L"exphtml5");
  if (!confirmed) return;

  Html5ExportSettings settings;
  if (!PrepareHtml5Export(&project_, &settings)) {
    ShowErrorMessage(Window(), kHtml5ExportFailedText, L"Save HTML5");
    return;
  }
  const LResult result = RunHtml5ExportTask(Window(), &settings);
  if (result == L_FAILED) ShowErrorMessage(Window(), kHtml5ExportFailedText, L"Save HTML5");
  // A result other than L_FAILED or L_DONE shows neither an error nor the report.
  if (result == L_DONE && Html5ExportReportDialog(settings, Window())) {
    wchar_t message[260];
    if (!PreviewHtml5InBrowser(webServer_, settings.outputFolder, message))
      ShowErrorMessage(Window(), message, L"HTML5 Preview");
  }
  FreeHtml5Report(&settings);
}
