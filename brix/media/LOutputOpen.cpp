#include "media/LOutputOpen.h"

#include "media/LEncodeJob.h"

bool LEncodeJob::OpenOutput(LCancelCheck& progress, const wchar_t*, const LVideoOutputSettings&, const LDvdTitleSet*,
                            LSubpictureStream*, bool) {
  videoSink.Reset();
  audioSink.Reset();
  progress.ReportError(L"Opening the output is not available yet.");
  return false;
}
