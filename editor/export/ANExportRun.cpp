#include "ANExportRun.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <new>

#include "ANExportSettings.h"
#include "ANUploadServices.h"
#include "audio/ANSoundMix.h"
#include "audio/LLimiterEffect.h"
#include "audio/LWavFile.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"
#include "image/LImageFit.h"
#include "media/LEncodeJob.h"
#include "media/LForwardingVideoSink.h"
#include "media/LImageSequenceSink.h"
#include "media/LRenderAheadSource.h"
#include "media/LVideoOutputSettings.h"
#include "model/ANProject.h"
#include "render/ANCompositionSource.h"
#include "ui/window/LProgressDialog.h"

const wchar_t kExportInvalidTypeText[] = L"Invalid export type.";
const wchar_t kExportLockedPathFormat[] =
    L"The specified file path appears to be locked:\n%s\n\nPlease check that this file is not open in another "
    L"application, and that the destination media is not read-only.";
const wchar_t kExportFolderNotWritableFormat[] = L"The specified folder cannot be written to:\n%s";
const wchar_t kExportVideoOutputFailedText[] = L"Could not initialize video output.";

namespace {

const wchar_t kDivxMoniker[] = L"@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\divx";
const wchar_t kSoundFileName[] = L"sound";

// The image-sequence writer that also remembers whether the file of the
// frame it last tried was there before, so that a failed export can remove
// exactly what it wrote.
class ANExportImageSequenceSink : public LImageSequenceSink {
 public:
  using LImageSequenceSink::LImageSequenceSink;
  bool LastTryExistedBefore() const { return lastTryExisted_; }
  bool TriedAny() const { return tried_; }

 protected:
  bool SaveFrame(LImage& image, const wchar_t* path) override {
    tried_ = true;
    lastTryExisted_ = PathExists(path);
    return LImageSequenceSink::SaveFrame(image, path);
  }

 private:
  bool tried_ = false;
  bool lastTryExisted_ = false;
};

// The export's progress for the output's writers: their error reports are
// kept for the export's own message instead of each showing a box while the
// export runs.
class ANExportReportCapture : public LCancelCheckForwarder {
 public:
  explicit ANExportReportCapture(LCancelCheck* target) : LCancelCheckForwarder(target) {}
  void ReportError(const wchar_t* text) override {
    if (text && text[0] && !reported_[0]) CopyStringBoundedW260(text, reported_);
  }
  const wchar_t* Reported() const { return reported_; }

 private:
  wchar_t reported_[260] = {};
};

bool IsReadOnlyFile(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void ImageFilePath(wchar_t* path260, const wchar_t* folder, int32_t index, int32_t imageType) {
  wchar_t name[32];
  FormatStringW(32, name, L"%06d", index);
  JoinPathWithSuffix(path260, folder, name, GetImageSequenceExtension(imageType));
}

// Removes what a failed or cancelled image-sequence export wrote: the
// numbered files it saved (and the file of the frame it was saving, unless
// that was there before), the sound file when it wrote one, and the folder
// when the export made it.
void RemoveImageSequenceOutput(const wchar_t* folder, const ANExportImageSequenceSink* sink, int32_t imageType,
                               bool wroteSound, bool folderExisted) {
  if (!IsFolder(folder)) return;
  if (!folderExisted) {
    DeleteFolderTree(folder);
    return;
  }
  wchar_t path[L_PATH_UNITS];
  if (sink) {
    const int32_t written = sink->GetCounter();
    for (int32_t i = 0; i < written; ++i) {
      ImageFilePath(path, folder, i, imageType);
      DeleteFileW(path);
    }
    if (sink->TriedAny() && !sink->LastTryExistedBefore()) {
      ImageFilePath(path, folder, written, imageType);
      DeleteFileW(path);
    }
  }
  if (wroteSound) {
    JoinPathWithSuffix(path, folder, kSoundFileName, L".wav");
    DeleteFileW(path);
  }
}

int Finish(LResult* result, ANExportTaskContext* task, int answer) {
  if (result) *result = LResult(answer);
  if (answer == L_FAILED && task->errorText[0]) LogFormat(L"export: %s", 0, task->errorText);
  return answer;
}

// Where a folder chain must be made for the export, made; whether it can
// then be written.
bool PrepareFolder(const wchar_t* folder) {
  if (!folder[0]) return false;
  if (!IsFolder(folder)) CreateFolderTree(folder);
  return IsFolder(folder) && IsFolderWritable(folder);
}

}  // namespace

int RunExport(LResult* result, LCancelCheck* progress, ANExportTaskContext* task) {
  task->errorText[0] = 0;
  task->status = 0;
  task->messageShown = false;
  ANExportSettings& settings = *task->settings;
  const int32_t type = settings.type;

  wchar_t path[L_PATH_UNITS];
  if (!settings.GetTargetPath(path) || !path[0]) {
    CopyStringBoundedW260(kExportInvalidTypeText, task->errorText);
    return Finish(result, task, L_FAILED);
  }
  CopyStringBoundedW260(path, task->outputPath);

  const bool imageSequence = type == AN_EXPORT_IMAGE_SEQUENCE;
  bool targetExisted = false;
  if (imageSequence) {
    settings.folderExisted = IsFolder(path);
    if (!PrepareFolder(path)) {
      if (!settings.folderExisted && IsFolder(path)) RemoveDirectoryW(path);
      FormatTextW260(task->errorText, kExportFolderNotWritableFormat, path);
      return Finish(result, task, L_FAILED);
    }
  } else {
    targetExisted = PathExists(path);
    if (targetExisted && (IsReadOnlyFile(path) || IsFileLocked(path))) {
      FormatTextW260(task->errorText, kExportLockedPathFormat, path);
      return Finish(result, task, L_FAILED);
    }
    wchar_t folder[L_PATH_UNITS];
    GetParentFolder(folder, path);
    if (!PrepareFolder(folder)) {
      FormatTextW260(task->errorText, kExportFolderNotWritableFormat, folder);
      return Finish(result, task, L_FAILED);
    }
  }

  LEncodeJob* job = new (std::nothrow) LEncodeJob;
  if (!job) {
    CopyStringBoundedW260(kExportVideoOutputFailedText, task->errorText);
    return Finish(result, task, L_FAILED);
  }
  job->frameSource = task->frameSource;
  job->audioStream = task->soundStream;
  job->endTimeMs = task->endTimeMs;
  job->waitForFrames = task->waitForFrames;

  LVideoSinkRef imageSink;
  ANExportImageSequenceSink* imageWriter = nullptr;
  bool wroteSound = false;
  bool outputOpened = false;
  if (imageSequence) {
    LVideoFormat format = task->videoFormat;
    if (format.frameFormat.width <= 0 || format.frameFormat.height <= 0) format = task->frameSource->GetFormat();
    format.frameFormat.Init(GetImageSequencePixelFormat(settings.imageFormat), format.frameFormat.width,
                            format.frameFormat.height);
    const int32_t quality = settings.imageFormat == L_IMAGE_SEQUENCE_JPEG ? settings.jpegQuality : 100;
    imageWriter = new (std::nothrow) ANExportImageSequenceSink(format, path, settings.imageFormat, quality);
    imageSink.Attach(imageWriter);
    if (imageWriter) {
      wchar_t next[L_PATH_UNITS];
      imageWriter->GetNextPath(next);
      GetFileNameOfPath(settings.imageFilePattern, next);
    }
    job->videoSink = AdaptVideoSink(imageSink, task->frameSource->GetFormat().frameFormat);

    LLimiterEffect limiter(32767.0f / 32768.0f);
    job->audioStream = limiter.CreateStream(task->soundStream);
    if (settings.writeSoundWav) {
      int32_t rate = 44100;
      int channels = 1;
      if (!task->soundStream.IsBad()) {
        rate = task->soundStream->Rate();
        channels = task->soundStream->Channels();
      }
      wchar_t soundPath[L_PATH_UNITS];
      JoinPathWithSuffix(soundPath, path, kSoundFileName, L".wav");
      job->audioSink = CreateWavFileSink(soundPath, rate, channels);
      wroteSound = true;
    } else {
      LSampleSink* discard = new (std::nothrow) LCountingSampleSink(44100, 1);
      job->audioSink = LSampleSinkRef::FromPointer(discard);
    }
    job->cutAudioAtVideoEnd = false;
    outputOpened = imageWriter && job->videoSink.IsGood();
    if (!outputOpened) {
      CopyStringBoundedW260(kExportVideoOutputFailedText, task->errorText);
      delete job;
      RemoveImageSequenceOutput(path, imageWriter, settings.imageFormat, wroteSound, settings.folderExisted);
      return Finish(result, task, L_FAILED);
    }
  } else {
    const LVideoOutputSettings& output = *task->output;
    ANExportReportCapture capture(progress);
    outputOpened = job->OpenOutput(capture, path, output, nullptr, nullptr, true);
    if (!outputOpened) {
      if (job->videoSink->GetStatus() == 9) task->status = 9;
      if (output.formatId == L_OUTPUT_AVI && output.aviType == 1)
        CopyStringBoundedW260(L"Unable to use selected video compressor. Please select a different video compressor.",
                              task->errorText);
      else if (capture.Reported()[0])
        FormatTextW260(task->errorText, L"%s\n%s", kExportVideoOutputFailedText, capture.Reported());
      else
        CopyStringBoundedW260(kExportVideoOutputFailedText, task->errorText);
      delete job;
      // A target that was there before and could not be opened is the
      // user's file, not a partial output.
      if (!targetExisted && PathExists(path)) DeleteFileW(path);
      return Finish(result, task, L_FAILED);
    }
  }

  job->videoSink.SetDuration(task->frameSource->GetLength());
  LResult answer = job->Run(*progress, L"Exporting Video...");
  // A writer stopped by the cancel may answer as failed (its write did not
  // finish): the user asked for the stop, so it is a cancel, not a failure.
  if (answer == L_FAILED && progress->IsCancelled()) {
    answer = L_CANCELLED;
    task->errorText[0] = 0;
  }

  if (answer == L_FAILED && !task->errorText[0]) {
    const LVideoOutputSettings* output = task->output;
    if (job->videoWriteFailed && output && output->formatId == L_OUTPUT_AVI && output->aviType == 1 &&
        _wcsicmp(output->aviMoniker, kDivxMoniker) == 0) {
      CopyStringBoundedW260(
          L"DivX error. Please go to encoder options dialogue and click \"Video compression settings\" button. You "
          L"need to select \"Unconstrained\" in the \"Certification Profile\" list.",
          task->errorText);
    } else {
      GetEncodeJobFailureMessage(*job, task->errorText, 260);
    }
  }
  // The writers keep their files open until the job lets go of them (a run
  // that could not start leaves its handles in the job): the job goes first,
  // then what this export wrote.
  delete job;
  if (answer != L_DONE) {
    if (imageSequence) {
      RemoveImageSequenceOutput(path, imageWriter, settings.imageFormat, wroteSound, settings.folderExisted);
    } else if (PathExists(path)) {
      // The output was opened, so what is at the path is this export's
      // partial file.
      DeleteFileW(path);
    }
  }
  return Finish(result, task, answer);
}

namespace {

class ANExportTaskDialog : public LConfirmProgressDialog {
 public:
  explicit ANExportTaskDialog(ANExportTaskContext* task)
      : LConfirmProgressDialog(L"Creating your movie..."),
        task_(task) {}
  LResult Result() const { return result_; }

  // The bar and the time left only move forward: the job reports the
  // video's position while the writers report their own stages, and a step
  // back would only make the estimate jump.
  void SetProgress(double fraction) override {
    if (!(fraction >= shown_)) return;
    shown_ = fraction;
    LConfirmProgressDialog::SetProgress(fraction);
  }

 protected:
  uint8_t RunTask() override {
    ran_ = true;
    RunExport(&result_, this, task_);
    return uint8_t(result_);
  }

 public:
  bool Ran() const { return ran_; }

 private:
  ANExportTaskContext* task_;
  LResult result_ = L_FAILED;
  bool ran_ = false;
  double shown_ = 0;
};

}  // namespace

LResult RunExportTask(HWND parent, ANExportTaskContext* task) {
  ANExportTaskDialog dialog(task);
  dialog.SetConfirmationText(L"Are you sure you want to stop creating your movie?");
  dialog.RunModal(parent);
  if (!dialog.Ran()) {
    CopyStringBoundedW260(L"The progress window could not be opened.", task->errorText);
    return L_FAILED;
  }
  // A damaged encoder component is named by the sink's own message.
  if (task->status == 9) GetVideoSinkStatusMessage(9, task->errorText, 260);
  if (dialog.Result() != L_DONE || !IsUploadExportType(task->settings->type)) return dialog.Result();
  ANUploadFlow upload(parent, task);
  return upload.Run();
}

void FitCompositionRenderSize(int32_t aspectNumerator, int32_t aspectDenominator, int32_t frameWidth,
                              int32_t frameHeight, int32_t* width, int32_t* height) {
  *width = frameWidth;
  *height = frameHeight;
  if (aspectNumerator <= 0 || aspectDenominator <= 0 || frameWidth <= 0 || frameHeight <= 0) return;
  double fittedHeight = 0, fittedWidth = 0;
  FitSizeToAspectF(&fittedHeight, &fittedWidth, double(aspectNumerator), double(aspectDenominator), double(frameWidth),
                   double(frameHeight));
  *width = std::max(1, int32_t(std::lround(fittedWidth)));
  *height = std::max(1, int32_t(std::lround(fittedHeight)));
}

bool PrepareCompositionSources(ANExportTaskContext* task, ANProject* project, ANComposition* composition,
                               int32_t interpolationMode) {
  const LVideoFormat& target = task->videoFormat;
  int32_t width = 0, height = 0;
  FitCompositionRenderSize(composition->aspectNumerator, composition->aspectDenominator, target.frameFormat.width,
                           target.frameFormat.height, &width, &height);
  LVideoFormat drawn = target;
  drawn.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, width, height);
  LFrameSourceRef rendered;
  CreateCompositionSource(&rendered, project, composition, drawn, interpolationMode);
  if (!rendered.IsGood()) return false;
  const bool keepsAlpha = target.frameFormat.format == L_PIXEL_FORMAT_BGRA32;
  LFrameSourceRef fitted = FitFrameSourceToFormat(rendered, target.frameFormat, !keepsAlpha, false);
  if (!fitted.IsGood()) return false;
  CreateRenderAheadSource(&task->frameSource, fitted);
  // A rendered frame always comes, however long it takes: the encode waits
  // for it. With a time limit, the output's rate nodes took a frame still
  // being drawn for the end of the stream and repeated the one before
  // across the gap, so a slow renderer lost frames to those repeats.
  task->waitForFrames = true;
  task->soundStream = CreateCompositionSoundMix(project, composition, 44100, 2);
  return task->frameSource.IsGood();
}
