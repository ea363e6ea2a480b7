// BurnDisc: the burn flow from the request to a written, closed and
// verified disc or image file.
#include "media/LBurnDisc.h"

#include <memory>

#include "gen/LCancelCheck.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"
#include "media/LDiscDrive.h"
#include "media/LDiscWrite.h"

namespace {

// Takes one burn request through to a written disc or image file and reports the outcome in the
// request's result. BurnDisc checks the sources, starts a job thread that plans the image,
// prepares the drive and media while the plan runs, then writes and, if asked, reads the disc
// back. CheckDriveAndMedia hands it the open drive with its media type, layout and capabilities.
// The job's media and layout must be set before its thread starts, and the thread must have ended
// before the plan is used. CheckDiscIsEmpty stands apart and only tells whether the loaded disc
// can take a new burn.
constexpr uint32_t kEstimateExtraSectors = 1954;

// A message shown here: the caller must add none.
LResult Shown(LBurnRequest& request) {
  // The code says cancelled while the return value says failed, so a caller can still tell this
  // from a real cancel, which returns L_CANCELLED.
  request.result.Set(L_BURN_CANCELLED, nullptr, nullptr);
  return L_FAILED;
}

// Zero is success, the cancelled code keeps its own result, and any other number, negative ones
// included, counts as failed.
LResult FromCode(int32_t code) { return code == 0 ? L_DONE : code == L_BURN_CANCELLED ? L_CANCELLED : L_FAILED; }

// The plan runs without interruption; a cancel is honoured once it ended.
void WaitForPlan(LBurnJob& job, LCancelCheck& cancel) {
  // Waits in short slices rather than in one block, so cancel.Wait gets called in between; after a
  // cancel that call is left out and the loop goes on until the thread ends.
  while (!WaitForHandle(job.ThreadHandle(), 100)) {
    if (!cancel.IsCancelled()) cancel.Wait(0);
  }
  job.Stop(INFINITE);
}

}  // namespace

// BurnDisc looks at the first character of outputPath to choose between image file and disc, so
// giving an output here makes this an image request.
LBurnRequest::LBurnRequest(LDiscVolume* requestTree, const wchar_t* output, int requestLayout)
    : tree(requestTree), layout(requestLayout) {
  if (output) CopyStringBoundedW(output, outputPath, 260);
}

LBurnRequest::~LBurnRequest() {
  // Without ownsTree the tree stays with whoever passed it in, and must live as long as the burn
  // uses it.
  if (ownsTree) delete tree;
  result.ClearDetails();
}

// Returns 0 with the drive open and disc, media, layout and caps filled in, or an error code that
// is also in result. The drive is not closed here on failure; BurnDisc does that on its way out.
int32_t CheckDriveAndMedia(const LBurnSettings& settings, LCancelCheck& cancel, LDiscDrive& drive,
                           LDiscInformation* disc, int* media, int* layout, LDriveCapabilities* caps,
                           LBurnResult* result) {
  cancel.SetText(L"Checking drive and media", 1);
  // The tray is loaded through a drive object of its own, which is gone before the real open
  // below. Failing to open or load is not an error at this point: only a cancel ends the check,
  // and the real open reports what is wrong.
  if (settings.loadEject) {
    LDiscDrive loader;
    if (loader.OpenByIndex(settings.drive, cancel) == L_DONE) {
      if (StartStopUnit(loader, cancel, true, nullptr) == L_CANCELLED) {
        result->Set(L_BURN_CANCELLED, nullptr, nullptr);
        return L_BURN_CANCELLED;
      }
    } else if (cancel.IsCancelled()) {
      result->Set(L_BURN_CANCELLED, nullptr, nullptr);
      return L_BURN_CANCELLED;
    }
  }
  int32_t code = OpenDriveAndIdentifyMedia(drive, cancel, settings.drive, media, layout, result);
  if (code) return code;
  // Taken after the media is identified, since that call may change the layout. The family indexes
  // both code tables below: 0 is CD, 1 DVD, 2 HD DVD and 3 Blu-ray.
  const int family = GetDiscLayoutFamily(*layout);
  code = ReadDiscInformation(drive, cancel, disc, result);
  if (code) return code;
  static const int32_t kCannotWrite[4] = {L_BURN_CANNOT_WRITE_CD, L_BURN_CANNOT_WRITE_DVD, L_BURN_CANNOT_WRITE_HDDVD,
                                          L_BURN_CANNOT_WRITE_BD};
  static const int32_t kNotFamily[4] = {L_BURN_NOT_CD, L_BURN_NOT_DVD, L_BURN_NOT_HDDVD, L_BURN_NOT_BD};
  uint8_t page[8];
  // Used as a probe: the bytes of the write parameters page are not looked at, but a drive that
  // cannot return it is treated as unable to write this family.
  if (ModeSense10(drive, cancel, 0x05, page, 8) < 0) {
    result->Set(kCannotWrite[family], nullptr, &drive);
    return result->code;
  }
  // A drive that does not report its capabilities is assumed to write CDs, so a CD layout still
  // passes the test below.
  if (GetDriveCapabilities(drive, cancel, caps, nullptr) != L_BURN_OK) {
    caps->highestWrite = 0;
    caps->writes[L_CAP_CD] = true;
  }
  bool capable;
  switch (family) {
    case 0: capable = caps->writes[L_CAP_CD]; break;
    case 1: {
      capable = false;
      // One writable DVD type is enough. The loop needs the constants from L_CAP_DVD_R to
      // L_CAP_DVD_RAM to stay contiguous.
      for (int c = L_CAP_DVD_R; c <= L_CAP_DVD_RAM; ++c) capable = capable || caps->writes[c];
      break;
    }
    case 2: capable = caps->writes[L_CAP_HD_DVD]; break;
    default: capable = caps->writes[L_CAP_BD]; break;
  }
  if (!capable) {
    result->Set(kCannotWrite[family], nullptr, &drive);
    return result->code;
  }
  // Layout 24 accepts whatever media is loaded; it has only had to pass the capability test above.
  if (*layout == 24 || IsMediaSuitableForLayout(*layout, *media)) {
    result->SetCode(0);
    return L_BURN_OK;
  }
  wchar_t layoutName[260], mediaName[260];
  GetDiscLayoutName(*layout, layoutName);
  GetMediaTypeName(*media, mediaName);
  ReportErrorFormat(cancel, L"The disc type being burned is a %s and you have loaded a %s. Please insert an appropriate disc.",
                    layoutName, mediaName);
  result->Set(kNotFamily[family], nullptr, &drive);
  return result->code;
}

LResult BurnDisc(LCancelCheck& cancel, LBurnRequest& request) {
  const bool toImage = request.outputPath[0] != 0;
  const wchar_t* writingText = toImage ? L"Writing to ISO Image" : L"Writing to Disc";
  cancel.SetText(writingText, 0);
  request.result.Clear();
  uint64_t sourceBytes = 0;
  // A source image takes the place of the tree, which may then be null; its size later feeds the
  // sector estimate.
  if (request.sourceImagePath) {
    LFile source;
    if (!source.OpenForRead(request.sourceImagePath, 1000)) {
      ReportErrorFormat(cancel, L"Cannot open the source ISO file \"%s\".", request.sourceImagePath);
      return Shown(request);
    }
    sourceBytes = source.GetSize();
  } else if (!request.tree || request.tree->Root()->children.empty()) {
    cancel.ReportError(L"Disc Write failed because there are no files to write.");
    return Shown(request);
  }
  const LResult loaded = request.settings.Load(cancel);
  if (loaded != L_DONE) {
    request.result.Set(loaded == L_CANCELLED ? L_BURN_CANCELLED : L_BURN_SCSI_ERROR, nullptr, nullptr);
    return loaded;
  }
  // The boot image counts only when the setting is on and a path is given. Opening it here is just
  // a test, so that a bad path fails before the job starts.
  const bool booting = request.settings.bootable && request.bootImagePath[0];
  if (booting) {
    LFile boot;
    if (!boot.OpenForRead(request.bootImagePath, 1000)) {
      ReportErrorFormat(cancel, L"Cannot open the source ISO file \"%s\".", request.bootImagePath);
      return Shown(request);
    }
  }
  if (cancel.IsCancelled()) {
    request.result.Set(L_BURN_CANCELLED, nullptr, nullptr);
    return L_CANCELLED;
  }
  cancel.BeginIndeterminate();
  // Pairs BeginIndeterminate with exactly one EndIndeterminate: End is called by hand before
  // writing starts, the destructor covers the early returns, and the flag prevents a second call.
  struct BusyEnd {
    LCancelCheck& c;
    bool on = true;
    void End() {
      if (on) c.EndIndeterminate();
      on = false;
    }
    ~BusyEnd() { End(); }
  } busy{cancel};

  // The job's destructor waits for its thread, so the early returns below need not stop it
  // themselves. The tree and the paths belong to the request and must outlive the job.
  auto job = std::make_unique<LBurnJob>(request.tree, request.layout, request.sourceImagePath,
                                        booting ? request.bootImagePath : nullptr);
  LFile output;
  std::unique_ptr<LDiscDrive> drive;
  bool locked = false;
  // Once the drive exists, every return has to pass through here or through fail; otherwise a
  // locked tray would stay locked.
  auto end = [&](LResult r) {
    if (drive && locked) PreventMediumRemoval(*drive, cancel, 0, nullptr);
    if (drive) drive->Close();
    return r;
  };
  // With no result to copy from, the error is built from the code, with the drive's sense data if
  // there is a drive.
  auto fail = [&](int32_t code, LBurnResult* from) {
    if (from && from != &request.result) request.result.Assign(*from);
    else if (!from) request.result.Set(code, nullptr, drive.get());
    return end(FromCode(code));
  };
  // A working copy, because the media can change the layout; the request keeps the one it was made
  // with.
  int layout = request.layout;
  if (toImage) {
    output = LFile::InitCreate(request.outputPath);
    if (!output.IsOpen()) {
      job->Stop(50);
      ReportErrorFormat(cancel, L"Cannot open the ISO file to write \"%s\".", request.outputPath);
      return Shown(request);
    }
    // Media and layout go in before the start, since Run reads them on the other thread. If the
    // thread does not start, code 5 stands for "Create ISO image failed".
    job->media = L_MEDIA_IMAGE_FILE;
    AdjustLayoutForMedia(&layout, job->media);
    job->plan.layout = layout;
    if (!job->StartWithPriority(THREAD_PRIORITY_IDLE)) return fail(5, nullptr);
  } else {
    drive = std::make_unique<LDiscDrive>();
    int media = L_MEDIA_NO_DISC;
    const int32_t checked = CheckDriveAndMedia(request.settings, cancel, *drive, &job->disc, &media, &layout,
                                               &job->caps, &request.result);
    if (checked) return end(FromCode(checked));
    job->media = media;
    job->plan.layout = layout;
    if (!job->StartWithPriority(THREAD_PRIORITY_IDLE)) return fail(5, nullptr);
    const uint64_t bytes = request.sourceImagePath ? sourceBytes : request.tree->Root()->roundedSize;
    // The media is prepared while the plan is still running, so the final size is not known yet
    // and is estimated with a fixed extra. With 2048-byte sectors, 20480000 bytes give 10000 +
    // 1954 = 11954 sectors.
    const uint32_t estimate = static_cast<uint32_t>(bytes / L_DISC_SECTOR + kEstimateExtraSectors);
    const int32_t prepared = PrepareMediaForWrite(request.settings, *drive, cancel, job->caps, &job->disc, media,
                                                  layout, estimate, &request.result);
    if (prepared) {
      job->Stop(INFINITE);
      return end(FromCode(prepared));
    }
  }

  cancel.SetText(L"Generating file system", 0);
  cancel.SetText(L"Please Wait...", 1);
  WaitForPlan(*job, cancel);
  // Tested before planResult, so that a cancel during planning is not reported as a failed plan.
  if (cancel.IsCancelled()) return fail(L_BURN_CANCELLED, nullptr);
  // A plan with UDF alone gives 11, "Create UDF image failed"; all others give 5, "Create ISO
  // image failed".
  if (job->planResult != L_DONE)
    return fail(job->plan.fileSystems.udf && !job->plan.fileSystems.iso ? 11 : 5, nullptr);

  // Both the capacity test and the setting of the write speed belong to this block, so neither
  // runs for an image file or with overburn.
  if (!toImage && !request.settings.overburn) {
    int64_t freeSectors = 0;
    const int32_t code = GetFreeSectors(*drive, cancel, job->media, job->disc, &freeSectors, &request.result);
    if (code) return end(FromCode(code));
    if (static_cast<int64_t>(job->plan.lastSector) - job->sessionStart > freeSectors) {
      wchar_t mediaName[260];
      GetMediaTypeName(job->media, mediaName);
      // 512 sectors of 2048 bytes make one megabyte, so 358400 sectors are shown as 700.00MB.
      ReportErrorFormat(cancel,
                        L"The %s has a capacity of %4.2fMB and you are trying to write %4.2fMB. Please insert a larger "
                        L"capacity disc or try fewer files.",
                        mediaName, freeSectors / 512.0, job->plan.lastSector / 512.0);
      // The same pairing of codes as in Shown, but left through end because the drive is open.
      request.result.Set(L_BURN_CANCELLED, nullptr, nullptr);
      return end(L_FAILED);
    }
    const int32_t speed = SetWriteSpeed(*drive, cancel, job->media, job->caps.highestRead, job->caps.highestWrite,
                                        job->plan.lastSector, request.settings.speed, &request.result);
    if (speed) return end(FromCode(speed));
  }

  cancel.SetText(writingText, 0);
  cancel.SetText(L"Please Wait...", 1);
  busy.End();
  if (cancel.IsCancelled()) return fail(L_BURN_CANCELLED, nullptr);
  cancel.SetProgress(0);
  // A drive that refuses the lock is written to all the same; locked then stays false and no
  // unlock is sent later.
  if (drive) locked = PreventMediumRemoval(*drive, cancel, 1, nullptr) == L_DONE;

  int32_t code = RunMediaSequence(*job, drive.get(), toImage ? &output : nullptr, cancel);
  // Some steps return a code without filing it, such as RunMediaSequence when there is no drive,
  // so the result is brought in line here.
  if (code && job->result.code != code) job->result.Set(code, nullptr, nullptr);
  // Details come along even when the code is 0: a file that could not be opened is listed although
  // the burn succeeded.
  request.result.Assign(job->result);
  if (code == L_BURN_OK && drive) {
    SynchronizeCache(*drive, cancel, nullptr);
    // The tray is let go before it is ejected: a locked drive refuses.
    if (locked && PreventMediumRemoval(*drive, cancel, 0, nullptr) == L_DONE) locked = false;
    if (request.settings.loadEject) StartStopUnit(*drive, cancel, false, nullptr);
    if (request.settings.verify) {
      cancel.SetProgress(0);
      cancel.SetText(L"Verifying the burn", 0);
      cancel.SetText(L"Please close the drive if it stays open", 1);
      // The results of these first waits are ignored, since the loop below decides when the disc
      // can be read. With loadEject the tray was just opened and is pulled in again here.
      WaitUnitReady(*drive, cancel, 60000, false, true, nullptr);
      WaitMechanismReady(*drive, cancel, nullptr);
      if (request.settings.loadEject) StartStopUnit(*drive, cancel, true, nullptr);
      WaitMechanismReady(*drive, cancel, nullptr);
      bool askedToClose = false;
      // Goes round for as long as the drive answers "no disc" or "not ready"; a cancel or any
      // other answer ends it.
      for (;;) {
        const int32_t ready = WaitUnitReady(*drive, cancel, 60000, false, true, nullptr);
        if (ready == L_BURN_CANCELLED || cancel.IsCancelled()) return fail(L_BURN_CANCELLED, nullptr);
        if (ready != L_BURN_NO_DISC && ready != L_BURN_DRIVE_NOT_READY) break;
        if (ready == L_BURN_DRIVE_NOT_READY || !askedToClose)
          cancel.SetText(L"Please close the drive if it stays open", 1);
        askedToClose = true;
      }
      cancel.SetText(L"Please Wait...", 1);
      // Write adds to progress as it goes, so the second pass has to start from zero again.
      job->progress = 0;
      code = job->Write(cancel, drive.get(), nullptr, true);
      // Assign appends details, and the job's result still holds those of the write pass; without
      // Clear they would be listed twice.
      request.result.Clear();
      request.result.Assign(job->result);
      if (code && request.result.code == 0) request.result.Set(code, nullptr, nullptr);
      if (request.settings.loadEject) StartStopUnit(*drive, cancel, false, nullptr);
    }
  }
  return end(FromCode(request.result.code));
}

// Returns L_BURN_OK for a disc with nothing used and room left, and L_BURN_ALREADY_BURNED if
// sectors are used or none are free. freeSectorsOut may be null; it is filled in for an already
// burned disc too, but not after an earlier error.
int32_t CheckDiscIsEmpty(LCancelCheck& cancel, LBurnResult* result, int64_t* freeSectorsOut) {
  LBurnSettings settings;
  const LResult loaded = settings.Load(cancel);
  if (loaded == L_CANCELLED) {
    result->Set(L_BURN_CANCELLED, nullptr, nullptr);
    return L_BURN_CANCELLED;
  }
  if (loaded != L_DONE || settings.drive == L_NO_DRIVE) {
    result->Set(L_BURN_SCSI_ERROR, nullptr, nullptr);
    return L_BURN_SCSI_ERROR;
  }
  LDiscDrive drive;
  int media = L_MEDIA_NO_DISC, layout = 20;
  int32_t code = OpenDriveAndIdentifyMedia(drive, cancel, settings.drive, &media, &layout, result);
  if (code) return code;
  LDiscInformation disc;
  code = ReadDiscInformation(drive, cancel, &disc, result);
  if (code) return code;
  // GetUsedSectors is asked only when one of the two tests fails; if both hold, the disc counts as
  // unused.
  const uint32_t used = IsDiscBlank(drive, cancel, disc, media) && IsDiscFormattedOrUsed(disc, media)
                            ? 0
                            : GetUsedSectors(drive, cancel, media);
  int64_t freeSectors = 0;
  code = GetFreeSectors(drive, cancel, media, disc, &freeSectors, result);
  if (code) return code;
  if (freeSectorsOut) *freeSectorsOut = freeSectors;
  if (used > 0 || freeSectors <= 0) {
    result->Set(L_BURN_ALREADY_BURNED, nullptr, &drive);
    return L_BURN_ALREADY_BURNED;
  }
  result->SetCode(0);
  return L_BURN_OK;
}
