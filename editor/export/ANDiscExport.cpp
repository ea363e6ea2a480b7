/*
 * Carries out the two disc exports, a movie disc and a data disc, as a chain of modal progress
 * steps on the calling thread. Each step wraps a lambda in a window that also acts as its cancel
 * check, and hands back done, cancelled or failed. The movie flow checks the drive and disc,
 * derives the bit rate, authors the title once into a work folder, checks the disc again and then
 * burns the copies from that folder. The data flow encodes one temporary video file and builds a
 * fresh volume around it for each disc. The job carries what the steps share: the authoring
 * object, the work folder, and the task with its settings and error text.
 */
#include "ANDiscExport.h"

#include <algorithm>
#include <cwchar>
#include <functional>
#include <new>

#include "ANExportSettings.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"
#include "media/LBurnDisc.h"
#include "media/LBurnResult.h"
#include "media/LDiscPlanner.h"
#include "media/LDiscTree.h"
#include "media/LEncodeJob.h"
#include "media/LVideoOutputSettings.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LProgressDialog.h"

const wchar_t kDiscInitFailedText[] = L"Could not initialize the disc drive.";
const wchar_t kDiscNoDiscText[] =
    L"You have no disc in the drive. Please insert a disc.\r\rYou may also see this error if the disc loaded is not "
    L"supported by your drive; for instance you have loaded a DVD-R in a drive that cannot burn them like a CD only "
    L"burner or a DVD-ROM drive.";
const wchar_t kDiscHasDataText[] = L"The disc you have inserted contains data. Please insert a blank disc.";
const wchar_t kDiscDataFileFailedText[] = L"Failed to create video file.";

bool ANDiscQuestions::Ask(HWND parent, const wchar_t* text, const wchar_t* title, const wchar_t* yes,
                          const wchar_t* no) {
  return AskTwoChoices(yes, no, parent, text, title);
}

bool IsMovieDiscType(int32_t type) { return type == AN_EXPORT_DVD_MOVIE || type == AN_EXPORT_BLURAY_MOVIE; }

// Takes the whole bit budget per millisecond, subtracts the sound and caps the rest. Two hours
// (7200000 ms) on 4692251771 bytes give about 5057 kbps; less 192 kbps of sound that is 4865. One
// hour gives about 9922, which a maximum of 9000 cuts to 9000.
int32_t ComputeDvdVideoBitrate(int64_t durationMs, int32_t audioKbps, int32_t maximumKbps, uint64_t capacityBytes) {
  if (maximumKbps < 1) maximumKbps = 1;
  // An unknown or empty length gives no budget to divide, so the maximum is the answer.
  if (durationMs <= 0) return maximumKbps;
  // Bits a millisecond are kilobits a second; 3 % stays for the streams'
  // own packing.
  const double total = double(capacityBytes) * 8.0 * 0.97 / double(durationMs);
  const double video = total - double(std::max(0, audioKbps));
  // A very long movie can leave nothing, or less than nothing, after the sound; 1 keeps the rate
  // positive.
  if (!(video >= 1)) return 1;
  return int32_t(std::min<double>(video, maximumKbps));
}

int32_t DataDiscLayoutForMedia(int32_t media) {
  if (media >= 0 && media <= 2) return 3;
  if (media >= 3 && media <= 11) return 7;
  if (media >= 12 && media <= 14) return 12;
  if (media >= 15 && media <= 17) return 16;
  return -1;
}

bool CanUseDiscWithData(int32_t media, bool noRewritableReuse) {
  // Tested before the reuse switch, so that noRewritableReuse cannot block this medium.
  if (media == 17) return true;  // BD-RE
  return IsRewritableMedia(media) && !noRewritableReuse;
}

namespace {

// As discDriveId this value stands for no drive: the flows then skip their media checks and the
// wait for the disc, and stop after one burn.
constexpr uint8_t kImageFileBurner = 255;

// One step of a flow: a modal progress window whose task is the function;
// the result is failed unless the task ran.
template <class Window>
class ANDiscStep : public Window {
 public:
  // The extra arguments go to the window's constructor; the burn window takes none.
  template <class... Args>
  explicit ANDiscStep(std::function<LResult(LCancelCheck&)> task, Args... args)
      : Window(args...),
        task_(std::move(task)) {}
  LResult Result() const { return result_; }

 protected:
  uint8_t RunTask() override {
    // The step passes itself as the cancel check, so the window class has to be an LCancelCheck.
    // The result is also kept in a field, because the callers read it through Result() after
    // RunModal.
    result_ = task_(*this);
    return uint8_t(result_);
  }

 private:
  std::function<LResult(LCancelCheck&)> task_;
  LResult result_ = L_FAILED;
};

class ANPlainProgress : public LProgressDialog {
 public:
  explicit ANPlainProgress(const wchar_t* title) : LProgressDialog(title) {}
};

class ANConfirmProgress : public LConfirmProgressDialog {
 public:
  explicit ANConfirmProgress(const wchar_t* title) : LConfirmProgressDialog(title) {
    SetConfirmationText(L"Are you sure you want to stop creating your movie?");
  }
};

class ANDiscBurnProgress : public LDiscProgressDialog {
 public:
  ANDiscBurnProgress() { SetConfirmationText(L"Are you sure you want to stop creating your movie?"); }
};

LResult RunPlainStep(HWND parent, const wchar_t* title, std::function<LResult(LCancelCheck&)> task) {
  ANDiscStep<ANPlainProgress> step(std::move(task), title);
  step.RunModal(parent);
  return step.Result();
}

LResult RunConfirmStep(HWND parent, std::function<LResult(LCancelCheck&)> task) {
  ANDiscStep<ANConfirmProgress> step(std::move(task), L"Creating your movie...");
  step.RunModal(parent);
  return step.Result();
}

LResult RunBurnStep(HWND parent, std::function<LResult(LCancelCheck&)> task) {
  ANDiscStep<ANDiscBurnProgress> step(std::move(task));
  step.RunModal(parent);
  return step.Result();
}

LResult ScanWith(ANDiscExportJob* job, LCancelCheck& cancel, LDriveList* list) {
  *list = LDriveList();
  return job->scanDrives ? job->scanDrives(cancel, list) : ScanDrives(cancel, list);
}

// "Locating Burners".
LResult LocateBurnersStep(ANDiscExportJob* job, HWND parent, LDriveList* list) {
  return RunPlainStep(parent, L"Locating Burners", [&](LCancelCheck& c) { return ScanWith(job, c, list); });
}

// "Getting Disk Information...": the drives and the recorder settings.
LResult GetDiskInformationStep(ANDiscExportJob* job, HWND parent, LDriveList* list, LBurnSettings* settings) {
  return RunPlainStep(parent, L"Getting Disk Information...", [&](LCancelCheck& c) {
    const LResult scanned = ScanWith(job, c, list);
    if (scanned != L_DONE) return scanned;
    // A machine without recorders still writes image files.
    const LResult loaded = settings->Load(c, nullptr);
    return loaded == L_CANCELLED ? L_CANCELLED : L_DONE;
  });
}

// Returns L_FAILED so that a caller can store the reason and leave in one statement. An empty text
// clears the stored reason and logs nothing: the flow fails without a message.
LResult Fail(ANDiscExportJob* job, const wchar_t* text) {
  CopyStringBoundedW260(text ? text : L"", job->task->errorText);
  if (text && text[0]) LogFormat(L"disc export: %s", 0, text);
  return L_FAILED;
}

bool Ask(ANDiscExportJob* job, HWND parent, const wchar_t* text, const wchar_t* title, const wchar_t* yes,
         const wchar_t* no) {
  ANDiscQuestions fallback;
  ANDiscQuestions* q = job->questions ? job->questions : &fallback;
  return q->Ask(parent, text, title, yes, no);
}

// The answer points into the list, so it goes stale when the list is scanned again.
const LDriveInfo* DriveOf(const LDriveList& list, uint8_t index) {
  return index < list.count ? &list.drives[index] : nullptr;
}

// The free bytes of the disc in the selected drive (0 when unknown).
uint64_t FreeDiscBytes(LCancelCheck& cancel) {
  LBurnResult result;
  int64_t freeSectors = 0;
  CheckDiscIsEmpty(cancel, &result, &freeSectors);
  // Sectors hold 2048 bytes: 1000 free sectors are 2048000 bytes. The cast comes before the
  // multiplication to keep it in unsigned 64 bits.
  return freeSectors > 0 ? uint64_t(freeSectors) * 2048 : 0;
}

// The step's own result is dropped: a window that did not run its task leaves 0, the same as an
// unknown size.
uint64_t FreeDiscBytesStep(HWND parent) {
  uint64_t bytes = 0;
  RunPlainStep(parent, L"Getting Disk Information...", [&](LCancelCheck& c) {
    bytes = FreeDiscBytes(c);
    return L_DONE;
  });
  return bytes;
}

// Deletes the whole tree, a folder set by the caller included. Clearing the path makes a later run
// with this job create a new folder.
void RemoveWorkFolder(ANDiscExportJob* job) {
  if (job->workFolder[0] && IsFolder(job->workFolder)) DeleteFolderTree(job->workFolder);
  job->workFolder[0] = 0;
}

}  // namespace

LResult LocateBurners(HWND parent, LDriveList* list) {
  // A default job has no scan function of its own, so ScanDrives does the work.
  ANDiscExportJob job;
  return LocateBurnersStep(&job, parent, list);
}

// Until the work folder exists a failure just returns; after that each way out goes through
// RemoveWorkFolder.
LResult RunDiscBurn(ANDiscExportJob* job, HWND parent) {
  ANExportTaskContext* task = job->task;
  ANExportSettings& settings = *task->settings;
  LVideoOutputSettings& output = *task->output;
  task->errorText[0] = 0;
  // The kind doubles as the layout number given to IsMediaSuitableForLayout and GetDiscLayoutName,
  // so the two numberings have to agree.
  const int32_t family = settings.type == AN_EXPORT_BLURAY_MOVIE ? L_DISC_KIND_BLURAY : L_DISC_KIND_DVD;
  const uint8_t burner = settings.discDriveId;
  const bool imageFile = burner == kImageFileBurner;

  LDriveList drives;
  LBurnSettings recorder;
  LResult r = GetDiskInformationStep(job, parent, &drives, &recorder);
  if (r != L_DONE) return r;
  // Saved before the discs are measured, since FreeDiscBytes names no drive and works on the
  // selected one.
  recorder.drive = burner;
  recorder.Save();

  uint64_t firstCapacity = 0;
  if (!imageFile) {
    if (LocateBurnersStep(job, parent, &drives) != L_DONE) return Fail(job, kDiscInitFailedText);
    const LDriveInfo* drive = DriveOf(drives, burner);
    const int32_t media = drive ? drive->media : L_MEDIA_NO_DISC;
    if (media == L_MEDIA_NO_DISC) return Fail(job, kDiscNoDiscText);
    if (!IsMediaSuitableForLayout(family, media)) {
      wchar_t layoutName[260], mediaName[260], text[600];
      GetDiscLayoutName(family, layoutName);
      GetMediaTypeName(media, mediaName);
      FormatStringW(600, text,
                    L"The disc type being burned is a %s and you have loaded a %s. Please insert an appropriate disc.",
                    layoutName, mediaName);
      return Fail(job, text);
    }
    if (!drive->usableWithoutErase && media != 17 && !CanUseDiscWithData(media, job->noRewritableReuse))
      return Fail(job, kDiscHasDataText);
    // Stays 0 when the size is unknown. The bit rate is then planned for the image capacity, and
    // the later size check accepts any suitable disc.
    firstCapacity = FreeDiscBytesStep(parent);
  }

  if (family == L_DISC_KIND_DVD && settings.dvdAutoBitrate) {
    output.vobMaximumKbps = 9000;
    const uint64_t capacity = imageFile || !firstCapacity ? L_DVD_IMAGE_CAPACITY : firstCapacity;
    output.vobAverageKbps =
        ComputeDvdVideoBitrate(task->frameSource.IsGood() ? task->frameSource->GetLength() : task->endTimeMs,
                               output.vobAudioKbps, output.vobMaximumKbps, capacity);
  }
  // SelectDiscAuthoring receives the section name and not these settings, so they have to be in
  // the store before the authoring object is made.
  if (job->holder.store)
    output.SaveCurrent(*job->holder.store);
  else
    output.SaveCurrent();

  if (!job->workFolder[0] && !CreateUniqueTempFolder(job->workFolder)) return Fail(job, kDiscInitFailedText);
  wchar_t vobFolder[L_PATH_UNITS];
  JoinPathWithSuffix(vobFolder, job->workFolder, L"VIDEO_TS", L"");
  WriteSetting(L"Settings", L"VOBFolder", vobFolder);

  // An object already in the holder is kept, which is why the disc name is set again below.
  if (!job->holder.HasObject() &&
      !SelectDiscAuthoring(family, &job->holder, job->workFolder, settings.discName, output.section)) {
    RemoveWorkFolder(job);
    return Fail(job, kDiscInitFailedText);
  }
  job->holder.SetDiscName(settings.discName);
  if (imageFile) job->holder.SetImagePath(settings.discImagePath);

  const int64_t length = task->frameSource.IsGood() ? task->frameSource->GetLength() : task->endTimeMs;
  AddTitleClip(&job->holder, 1, job->titleName, task->frameSource, task->soundStream, job->chapters, length);
  // A DVD asked to have a menu starts at it: play and a button a chapter.
  if (job->holder.dvd && output.vobMenu) {
    const int32_t menuTemplate = ReadSettingInt(L"Settings", L"DVDMenuTemplate", 0);
    // A stored template number out of range falls back to 0; with two templates, 2 or -1 gives 0.
    AddMovieMenu(job->holder.dvd.get(), menuTemplate >= 0 && menuTemplate < L_MENU_TEMPLATE_COUNT ? menuTemplate : 0,
                 output.vobPal, output.vobWideScreen, settings.discName, job->chapters);
  }

  // Authoring runs apart from burning, so the movie is prepared once and each copy below burns the
  // same folder.
  job->holder.SetMode(0);
  r = RunConfirmStep(parent, [&](LCancelCheck& c) { return AuthorDiscFolder(&job->holder, c); });
  if (r != L_DONE) {
    const wchar_t* text = job->holder.BurnText();
    // The return value is ignored because r may be a cancel, which has to reach the caller as
    // such.
    Fail(job, text[0] ? text : GetBurnErrorText(job->holder.BurnCode()));
    RemoveWorkFolder(job);
    return r == L_CANCELLED ? L_CANCELLED : L_FAILED;
  }

  if (!imageFile) {
    // Authoring can take long and the disc may have been changed meanwhile. The loop ends with a
    // disc of the right kind at least as large as the first one; declining a question ends the
    // export.
    for (;;) {
      if (LocateBurnersStep(job, parent, &drives) != L_DONE) {
        if (Ask(job, parent, L"Could not initialize the disc drive for burning. Would you like to retry?", L"Error",
                L"Retry", L"Cancel"))
          continue;
        RemoveWorkFolder(job);
        return Fail(job, kDiscInitFailedText);
      }
      const LDriveInfo* drive = DriveOf(drives, burner);
      const int32_t media = drive ? drive->media : L_MEDIA_NO_DISC;
      bool again = false;
      if (media != L_MEDIA_NO_DISC && IsMediaSuitableForLayout(family, media)) {
        // If 4700000000 bytes were free at first, a disc with 4600000000 leads to the question
        // below, because the bit rate was planned for the larger one.
        if (FreeDiscBytesStep(parent) >= firstCapacity) break;
        again = Ask(job, parent,
                    L"The disc you have inserted is smaller than the one you had before. This means your movie might "
                    L"not fit on the disc. Please re-insert the previous disc, then click Continue.",
                    L"Kestrova", L"Continue", L"Cancel");
      } else if (media == L_MEDIA_NO_DISC) {
        again = Ask(job, parent, L"Please re-insert the disc, then click Continue.", L"Kestrova", L"Continue",
                    L"Cancel");
      } else {
        wchar_t text[300];
        FormatStringW(300, text, L"Wrong type of disc inserted. Please re-insert the %s disc, then press Continue.",
                      family == L_DISC_KIND_DVD ? L"DVD" : L"BD");
        again = Ask(job, parent, text, L"Wrong Disc Type", L"Continue", L"Cancel");
      }
      if (!again) {
        RemoveWorkFolder(job);
        return L_CANCELLED;
      }
    }
  }

  r = GetDiskInformationStep(job, parent, &drives, &recorder);
  if (r != L_DONE) {
    RemoveWorkFolder(job);
    return r;
  }
  // A stored count of zero or less still burns one disc.
  const int copies = std::max<int>(1, recorder.copies);

  LResult answer = L_DONE;
  // Counts finished discs only. With three copies the question comes after the first and the
  // second, and declining it still answers done. A cancel or failure during a later copy becomes
  // the answer of the whole export.
  for (int made = 0;;) {
    job->holder.SetMode(1);
    const LResult burned = RunBurnStep(parent, [&](LCancelCheck& c) { return AuthorDiscFolder(&job->holder, c); });
    if (burned == L_FAILED) {
      const wchar_t* text = job->holder.BurnText();
      Fail(job, text[0] ? text : GetBurnErrorText(job->holder.BurnCode()));
      answer = L_FAILED;
      break;
    }
    if (burned == L_CANCELLED) {
      answer = L_CANCELLED;
      break;
    }
    if (imageFile) break;
    if (++made >= copies) break;
    if (!Ask(job, parent, L"Please insert next disc to burn a copy of your movie.", L"Burn Another Disc",
             L"Continue", L"Cancel"))
      break;
  }
  RemoveWorkFolder(job);
  return answer;
}

LResult RunDataDiscBurn(ANDiscExportJob* job, HWND parent) {
  ANExportTaskContext* task = job->task;
  ANExportSettings& settings = *task->settings;
  task->errorText[0] = 0;
  const uint8_t burner = settings.discDriveId;
  const bool imageFile = burner == kImageFileBurner;

  // An image file has no medium to derive a layout from and uses the DVD layout.
  int32_t layout = 7;
  if (!imageFile) {
    LDriveList drives;
    if (LocateBurnersStep(job, parent, &drives) != L_DONE) return Fail(job, kDiscInitFailedText);
    const LDriveInfo* drive = DriveOf(drives, burner);
    const int32_t media = drive ? drive->media : L_MEDIA_NO_DISC;
    layout = DataDiscLayoutForMedia(media);
    // This check also guards the use of drive below: a missing drive counts as L_MEDIA_NO_DISC,
    // which has to map to -1.
    if (layout < 0) return Fail(job, L"");
    if (!drive->usableWithoutErase && !CanUseDiscWithData(media, job->noRewritableReuse))
      return Fail(job, kDiscHasDataText);
  }

  wchar_t folder[L_PATH_UNITS];
  if (!MakeTempFilePath(folder)) return Fail(job, kExportVideoOutputFailedText);
  // The temporary file's name is reused for a folder, and a directory cannot be created while a
  // file has that name.
  DeleteFileW(folder);
  if (!CreateDirectoryW(folder, nullptr) && !IsFolder(folder)) return Fail(job, kExportVideoOutputFailedText);
  // The disc name names the file: whatever could leave the folder or is
  // not allowed in a name becomes "_".
  wchar_t fileName[260];
  CopyStringBoundedW260(settings.discName[0] ? settings.discName : L"Movie", fileName);
  // The name "Trip 1/2?" becomes "Trip 1_2_".
  for (wchar_t* c = fileName; *c; ++c)
    if (*c < 32 || wcschr(L"\\/:*?\"<>|", *c)) *c = L'_';
  // A name of nothing but dots and spaces, such as "..", could mean a folder itself and is
  // replaced as well.
  if (wcsspn(fileName, L". ") == wcslen(fileName)) CopyStringBoundedW260(L"Movie", fileName);
  wchar_t videoPath[L_PATH_UNITS];
  JoinPathWithSuffix(videoPath, folder, fileName, task->output->GetExtension());

  LEncodeJob* encode = new (std::nothrow) LEncodeJob;
  if (!encode) return Fail(job, kExportVideoOutputFailedText);
  encode->frameSource = task->frameSource;
  encode->audioStream = task->soundStream;
  encode->endTimeMs = task->endTimeMs;
  encode->waitForFrames = task->waitForFrames;
  bool opened = false;
  {
    // The inner block closes this window before the export's own progress window opens.
    LScopedProgressDialog initializing(parent, L"Initializing Sources...");
    opened = encode->OpenOutput(initializing, videoPath, *task->output, nullptr, nullptr, true);
  }
  if (!opened) {
    delete encode;
    DeleteFileW(videoPath);
    return Fail(job, kExportVideoOutputFailedText);
  }
  encode->videoSink.SetDuration(task->frameSource->GetLength());
  LResult r = RunConfirmStep(parent, [&](LCancelCheck& c) {
    const LResult done = encode->Run(c, L"Exporting Video...");
    // A run stopped by the user may report failure; turning it into a cancel avoids an error text.
    return done == L_FAILED && c.IsCancelled() ? L_CANCELLED : done;
  });
  // The encoder lets go of the file when the job ends.
  delete encode;
  if (r == L_CANCELLED) {
    DeleteFileW(videoPath);
    return L_CANCELLED;
  }
  if (r != L_DONE) {
    DeleteFileW(videoPath);
    return Fail(job, kDiscDataFileFailedText);
  }

  LResult answer = L_DONE;
  for (;;) {
    // The request is told to own its tree, so a volume serves one burn and the next disc needs a
    // new one. It is deleted by hand only when it fails before reaching the request.
    LDiscVolume* volume = new (std::nothrow) LDiscVolume;
    if (!volume) {
      answer = Fail(job, kDiscInitFailedText);
      break;
    }
    volume->SetLabel(settings.discName);
    if (!volume->AddPath(nullptr, videoPath)) {
      delete volume;
      answer = Fail(job, kDiscDataFileFailedText);
      break;
    }
    LBurnRequest request(volume, imageFile ? settings.discImagePath : nullptr, layout);
    request.ownsTree = true;
    const LResult burned = RunBurnStep(parent, [&](LCancelCheck& c) { return BurnDisc(c, request); });
    if (burned != L_DONE) {
      if (burned == L_FAILED) {
        // A burn that showed its own message leaves code 1 and adds nothing.
        Fail(job, request.result.code > 1 ? (request.result.text[0] ? request.result.text
                                                                     : GetBurnErrorText(request.result.code))
                                          : L"");
      }
      answer = burned;
      break;
    }
    if (imageFile) break;
    if (!Ask(job, parent,
             L"Would you like to burn another identical disc? If so put in a new disc before proceeding.",
             L"Burn Another Disc", L"Burn Another Disc", L"Finish"))
      break;
  }
  DeleteFileW(videoPath);
  return answer;
}
