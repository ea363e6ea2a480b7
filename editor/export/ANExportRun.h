// Running one export: RunExport checks the target, builds the encode job
// (or the image-sequence writer), opens the output, runs the job and turns
// every failure into a message; the export task runs it in a progress
// window and shows that message.
#pragma once

#include <windows.h>

#include <cstdint>

#include "audio/LSampleStream.h"
#include "gen/LCancelCheck.h"
#include "gen/LResult.h"
#include "media/LFrameSource.h"

class ANExportSettings;
class LVideoOutputSettings;

// What RunExport receives from the command that started the export.
struct ANExportTaskContext {
  LFrameSourceRef frameSource;   // the composition's frames
  LSampleStreamRef soundStream;  // the composition's sound mix
  ANExportSettings* settings = nullptr;
  LVideoOutputSettings* output = nullptr;
  // The frame format ApplyExportType chose (the image-sequence writer's).
  LVideoFormat videoFormat;
  int32_t endTimeMs = 0;
  bool waitForFrames = false;
  // Cleared at entry; the message of a failure.
  wchar_t errorText[260] = {};
  // 9 when the H.264 encoder component is damaged (the task then shows the
  // video sink's status message).
  uint8_t status = 0;
  wchar_t outputPath[260] = {};
  // The task has already told the user how it ended (an upload that was
  // cancelled or failed): the caller shows nothing more.
  bool messageShown = false;
};

// 0 done, 1 cancelled, 2 failed (also in *result when given). A failed or
// cancelled export removes what it wrote and nothing that was there before.
int RunExport(LResult* result, LCancelCheck* progress, ANExportTaskContext* task);

// The export task: RunExport in the progress window "Creating your
// movie..." owned by parent, then, for the upload types, the upload of the
// made file (ANUploadFlow, export/ANUploadServices.h). A failure's message
// stays in task->errorText for the caller to show unless
// task->messageShown says the task showed it.
LResult RunExportTask(HWND parent, ANExportTaskContext* task);

// The messages RunExport leaves in the error text.
extern const wchar_t kExportInvalidTypeText[];          // "Invalid export type."
extern const wchar_t kExportLockedPathFormat[];         // "%s": the path
extern const wchar_t kExportFolderNotWritableFormat[];  // "%s": the folder
extern const wchar_t kExportVideoOutputFailedText[];    // "Could not initialize video output."

class ANProject;
class ANComposition;

// The size a composition of that aspect (numerator / denominator) is drawn
// at inside a frame: the largest of its aspect that fits, each side rounded
// half away from zero; the frame's own size when the aspect is unknown.
void FitCompositionRenderSize(int32_t aspectNumerator, int32_t aspectDenominator, int32_t frameWidth,
                              int32_t frameHeight, int32_t* width, int32_t* height);

// The task's sources for a composition and the frame format in
// task->videoFormat: the composition drawn at the fitted size with the
// interpolation mode, converted to the frame format (opaque unless the
// format keeps alpha) behind a render-ahead node, and its sound mix at
// 44,100 Hz in 2 channels. False when the frames cannot be made.
bool PrepareCompositionSources(ANExportTaskContext* task, ANProject* project, ANComposition* composition,
                               int32_t interpolationMode);
