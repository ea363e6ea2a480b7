// The export commands of the main window: the Save Video menu, the export
// of the active composition through the export wizard, the hand-off export,
// the messages after the job and the usage counters; and Save HTML5.
#include <cwchar>

#include "ANMainWindow.h"
#include "AppSettings.h"
#include "export/ANExportMenu.h"
#include "export/ANDiscExport.h"
#include "export/ANExportRun.h"
#include "export/ANExportSettings.h"
#include "export/Html5ExportCommand.h"
#include "export/Html5Preview.h"
#include "export/wizard/ANExportWizard.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LTextFormat.h"
#include "media/LImageSequenceSink.h"
#include "media/LOutputOpen.h"
#include "media/LVideoOutputSettings.h"
#include "product/LUsageStats.h"
#include "product/SVarTest.h"
#include "ui/bars/LCommandBar.h"
#include "ui/theme/LCaptionToolbar.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LProgressDialog.h"

namespace {

const wchar_t kHandOffSection[] = L"MontelloExport";

// The commands and buttons of the export.
constexpr UINT kCommandHandOffExport = 2040;
constexpr UINT kCommandNewProjectButton = 2051;
constexpr UINT kCommandSaveVideo = 2060;
constexpr UINT kCommandExportWizard = 2061;

// The feature switch that exports at the composition's own frame rate.
bool UsesCompositionFrameRate() {
  return SVarTestVariant("KESTROVACursordurationframeratelocon", "KESTROVACursordurationframeratelocoff") == 0;
}

// What the wizard asks of the main window: the composition's size for
// "Detect..." and its frame rate for the pages that match it. No preview or playback exists yet to be stopped.
class ANMainWindowExportCaller : public ANExportWizardCaller {
 public:
  explicit ANMainWindowExportCaller(ANComposition* composition) : composition_(composition) {}
  bool CompositionSize(int* width, int* height) override {
    if (!composition_) return false;
    const LImageInfo& frame = composition_->format.frameFormat;
    if (frame.width <= 0 || frame.height <= 0) return false;
    *width = frame.width;
    *height = frame.height;
    return true;
  }
  bool CompositionFrameRate(double* rate) override {
    if (!composition_ || !(composition_->format.frameRate > 0)) return false;
    *rate = composition_->format.frameRate;
    return true;
  }

 private:
  ANComposition* composition_;
};

// Installs the encoder components a format needs, in a progress window.
struct ANMainWindowComponentTask {
  LEncoderComponentRequest request;
  LResult Run(LCancelCheck& check) { return LResult(GetEncoderComponentsForFormat(request, check)); }
};

bool EncoderComponentsReady(HWND parent, const LVideoOutputSettings& output) {
  if (CheckEncoderComponents(output, 0) && CheckEncoderComponents(output, 1)) return true;
  ANMainWindowComponentTask task;
  task.request.settings = &output;
  task.request.flags = L_ENCODER_COMPONENTS_VIDEO | L_ENCODER_COMPONENTS_AUDIO;
  return RunTaskWithProgress(parent, L"Creating your movie...", task) == L_DONE;
}

// The usage counters of an export, by output format and by image format.
const wchar_t* ExportFormatCounter(int formatId) {
  switch (formatId) {
    case 0: return L"expavi";
    case 1: return L"asfwmv";
    case 2: return L"expmpg";
    case 3: return L"exp3gp";
    case 4: return L"expmp4";
    case 5: return L"expmov";
    case 6: return L"expflv";
    case 9: return L"expswf";
    case 10: return L"exprm";
    case 11: return L"expgif";
    case 12: return L"expdv";
    case 15: return L"expmkv";
    case 16: return L"expogg";
    case 17: return L"expwebm";
    case 22: return L"expapng";
    default: return nullptr;
  }
}

const wchar_t* ExportImageFormatCounter(int imageFormat) {
  switch (imageFormat) {
    case 0: return L"expjpg";
    case 1: return L"exppng";
    case 2: return L"expjpeg2k";
    case 3: return L"expgif";
    case 4: return L"exptiff";
    case 5: return L"exppng2";
    default: return nullptr;
  }
}

}  // namespace

void ANMainWindow::ShowExportTypeMenu() {
  if (!project_.active) {
    ShowCommandTip(kCommandNewProjectButton, L"Create a new project to use the Save Video tool");
    return;
  }
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  BuildExportMenu(menu);
  ShowPopupUnderCommandButton(kCommandSaveVideo, menu);
  DestroyMenu(menu);
}

void ANMainWindow::ShowPopupUnderCommandButton(UINT command, HMENU menu) {
  POINT corner = {0, 0};
  int x = 0, y = 0, width = 0, height = 0;
  if (CommandBar() && LCommandBar::GetCommandButtonRect(CommandBar(), command, &x, &y, &width, &height)) {
    // The button's place is given below the caption toolbar.
    corner = {x, y + height + GetCaptionToolbarHeight(this)};
    ClientToScreen(Window(), &corner);
  } else {
    GetCursorPos(&corner);
  }
  const UINT chosen = UINT(TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_NONOTIFY, corner.x,
                                            corner.y, Window(), nullptr));
  // The choice comes back as a command once the menu has closed.
  if (chosen) PostMessageW(Window(), WM_COMMAND, chosen, 0);
}

bool ANMainWindow::ExportActiveComposition(UINT command) {
  ANComposition* active = project_.active;
  if (!active) return false;
  // No composition preview plays yet, so there is none to stop.
  if (active->duration == 0) {
    ::ShowInfoMessage(Window(), L"The duration of the active composition is zero. There is nothing to save.",
                      L"Composition duration");
    return false;
  }
  if (active->GetContentDuration() == 0 &&
      !AskTwoChoices(L"Yes", L"No", Window(),
                     L"There are no objects in the active composition. Do you still want to export it?",
                     L"Empty composition"))
    return false;

  const bool handOff = command == kCommandHandOffExport;
  ANExportSettings settings;
  int type = AN_EXPORT_VIDEO_FILE;
  if (handOff) {
    settings.output.SetFormat(L_OUTPUT_APNG, kHandOffSection);
    CopyStringBoundedW260(L"Custom", settings.computerPreset);
  } else {
    settings.output.SetFormat(ReadSettingInt(L_VIDEO_OUTPUT_SECTION, L"SelectedType", L_OUTPUT_MP4),
                              L_VIDEO_OUTPUT_SECTION);
    type = command == kCommandExportWizard ? AN_EXPORT_WIZARD : int(command) - int(AN_EXPORT_MENU_FIRST_COMMAND);
  }
  if (UsesCompositionFrameRate()) settings.output.frameRate = active->format.frameRate;

  wchar_t name[260] = L"";
  if (projectPath_[0])
    GetFileBaseName(projectPath_, name);
  else
    UntitledProjectName(name, 260);
  settings.FillDefaultPaths(name);

  GetExportDefaultFolder(exportFolder_);
  if (!CheckSaveSpace(false, true)) return false;
  TakeOverChosenExportFolder(&settings);

  ANMainWindowExportCaller preview(active);
  ANMainWindowExportCaller playback(active);
  ANExportWizardResult wizard;
  if (!RunExportWizard(Window(), &preview, &playback, &wizard, &settings, type, active->duration)) return false;
  if (!ConfirmOutputFile(&settings)) return false;

  if (!handOff) WriteSettingInt(L_VIDEO_OUTPUT_SECTION, L"SelectedType", settings.output.formatId);
  settings.output.SaveCurrent();
  settings.Save();

  const bool saved = RunExportJob(&settings);
  RefreshPanels(true, nullptr);
  if (saved && handOff) {
    wchar_t path[260];
    if (settings.GetTargetPath(path)) WriteSharedSetting(L"SharedExport", L"FilePath", path);
  }
  CountExportUsage();
  // Only exports that saved their file count as made.
  if (saved) WriteSettingInt(L"Settings", L"ExportCount", ReadSettingInt(L"Settings", L"ExportCount", 0) + 1);
  return saved;
}

bool ANMainWindow::ConfirmOutputFile(ANExportSettings* settings) {
  // Only a disc written to an image file (no burner chosen) has a file to
  // confirm here; the other targets are checked by the wizard's pages.
  if (!IsDiscExportType(settings->type) || settings->discDriveId != 255 || !settings->discImagePath[0]) return true;
  const wchar_t* path = settings->discImagePath;
  if (PathExists(path) &&
      !AskTwoChoices(L"Overwrite", L"Cancel", Window(),
                     L"There is already a file at the destination you have chosen. Would you like to overwrite?",
                     L"Kestrova"))
    return false;
  while (IsFileLocked(path)) {
    if (!ShowYesNoWarning(
            L"Retry", Window(),
            L"Could not open file for writing. Check that it is not being used by another application and try again.",
            L"Kestrova Animation Software", L"Cancel"))
      return false;
  }
  return true;
}

void ANMainWindow::TakeOverChosenExportFolder(ANExportSettings* settings) {
  wchar_t folder[260];
  GetExportDefaultFolder(folder);
  if (!folder[0] || _wcsicmp(folder, exportFolder_) == 0) return;
  // The space check moved the project into another folder: the export's
  // targets follow it.
  settings->MovePathsToFolder(folder);
  CopyStringBoundedW260(folder, exportFolder_);
}

bool ANMainWindow::RunExportJob(ANExportSettings* settings) {
  ANComposition* active = project_.active;
  if (!active) return false;

  ANExportTaskContext task;
  task.settings = settings;
  task.output = &settings->output;
  task.videoFormat.frameFormat = active->format.frameFormat;
  task.videoFormat.frameRate = active->format.frameRate;
  ApplyExportType(&settings->output, settings, &task.videoFormat);
  if (settings->type == AN_EXPORT_IMAGE_SEQUENCE || UsesCompositionFrameRate())
    task.videoFormat.frameRate = active->format.frameRate;
  // The frame cache has no export mode to switch to: the composition source
  // draws every frame itself.
  if (!PrepareCompositionSources(&task, &project_, active, GetInterpolationModeExport())) {
    ShowWarningMessage(Window(), L"Failed to save video.", L"Video Export");
    return false;
  }
  const int32_t format = settings->output.formatId;
  if (settings->type != AN_EXPORT_IMAGE_SEQUENCE && format != L_OUTPUT_GIF && format != L_OUTPUT_APNG &&
      !EncoderComponentsReady(Window(), settings->output)) {
    ShowWarningMessage(Window(),
                       L"The required install-on-demand component has not installed, the video will not be created.",
                       L"Creating your movie...");
    return false;
  }
  task.endTimeMs = active->GetContentDuration();

  LResult result = L_FAILED;
  if (IsDiscExportType(settings->type)) {
    // The disc flows: a movie disc authored and burned (or written as an
    // image), or a data disc holding the encoded file.
    ANDiscExportJob disc;
    disc.task = &task;
    CopyStringBoundedW260(active->name[0] ? active->name : L"Movie", disc.titleName);
    disc.noRewritableReuse = !ReadSettingBool(L"CDRecorder", L"EraseCDRW", false);
    disc.chapters.frameRate = task.videoFormat.frameRate;
    if (settings->type == AN_EXPORT_BLURAY_MOVIE) disc.chapters.AddChapter(0);
    result = IsMovieDiscType(settings->type) ? RunDiscBurn(&disc, Window()) : RunDataDiscBurn(&disc, Window());
  } else {
    result = RunExportTask(Window(), &task);
  }
  if (result == L_CANCELLED) return false;
  if (result != L_DONE) {
    // A failed upload was told with the kept file's place already.
    if (task.messageShown) return false;
    wchar_t message[600];
    FormatStringW(600, message, task.errorText[0] ? L"Failed to save video.\n%s" : L"Failed to save video.",
                  task.errorText);
    ShowWarningMessage(Window(), message, L"Video Export");
    return false;
  }

  wchar_t text[600];
  switch (settings->type) {
    case AN_EXPORT_VIDEO_FILE:
    case AN_EXPORT_PORTABLE:
      FormatStringW(600, text, L"The video file was saved successfully:\n%s", task.outputPath);
      if (ShowYesNoQuestion(L"Go to file", Window(), text, L"Video saved", L"Close")) {
        wchar_t parameters[600];
        FormatStringW(600, parameters, L"/select,\"%s\"", task.outputPath);
        ShellExecuteW(Window(), L"open", L"explorer.exe", parameters, nullptr, SW_SHOWNORMAL);
      }
      break;
    case AN_EXPORT_IMAGE_SEQUENCE:
      FormatStringW(600, text, L"The image sequence was saved successfully:\n%s", task.outputPath);
      if (ShowYesNoQuestion(L"Go to folder", Window(), text, L"Image sequence saved", L"Close"))
        ShellExecuteW(Window(), L"open", L"explorer.exe", task.outputPath, nullptr, SW_SHOWNORMAL);
      break;
    case AN_EXPORT_YOUTUBE:
    case AN_EXPORT_FLICKR:
    case AN_EXPORT_DROPBOX:
    case AN_EXPORT_GOOGLE_DRIVE:
    case AN_EXPORT_ONEDRIVE:
      MessageBoxW(Window(), L"The video was uploaded successfully", L"Video uploaded", MB_OK | MB_ICONINFORMATION);
      break;
    default:
      MessageBoxW(Window(), L"The video was saved successfully", L"Video saved", MB_OK | MB_ICONINFORMATION);
      break;
  }
  return true;
}

void ANMainWindow::CountExportUsage() {
  const wchar_t* format = ExportFormatCounter(ReadSettingInt(L_VIDEO_OUTPUT_SECTION, L"SelectedType", L_OUTPUT_MP4));
  if (format) CountUsage(format);
  const wchar_t* image = ExportImageFormatCounter(ReadSettingInt(AN_EXPORT_SECTION, L"ImageSequence_Format", 0));
  if (image) CountUsage(image);
}

void ANMainWindow::ExportHtml5() {
  ANComposition* active = project_.active;
  if (!active) {
    ShowCommandTip(kCommandNewProjectButton, L"Create a new project to use the Save HTML5 tool");
    return;
  }
  if (!CheckSaveSpace(false, false)) return;
  // No composition preview plays yet, so there is none to stop.
  const LImageInfo& frame = active->format.frameFormat;
  const double aspect = frame.width > 0 && frame.height > 0 ? double(frame.width) / frame.height : active->Aspect();
  if (ShowHtml5ExportDialog(Window(), aspect)) {
    Html5ExportSettings settings;
    if (!PrepareHtml5Export(&project_, &settings)) {
      ShowErrorMessage(Window(), kHtml5ExportFailedText, L"Save HTML5");
    } else {
      const LResult result = RunHtml5ExportTask(Window(), &settings);
      if (result == L_FAILED) ShowErrorMessage(Window(), kHtml5ExportFailedText, L"Save HTML5");
      if (result == L_DONE && Html5ExportReportDialog(settings, Window())) {
        wchar_t message[260];
        if (!PreviewHtml5InBrowser(webServer_, settings.outputFolder, message))
          ShowErrorMessage(Window(), message, L"HTML5 Preview");
      }
      FreeHtml5Report(&settings);
    }
  }
  CountUsage(L"exphtml5");
}
