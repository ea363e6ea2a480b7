#include "media/LAudioTransfer.h"

#include <windows.h>
#include <shlwapi.h>

#include <new>

#include "audio/LAudioTask.h"
#include "gen/LCancelCheck.h"

namespace {

constexpr int kReportEverySeconds = 5;
constexpr int kWaitMs = 150;

}  // namespace

LResult TransferAudioToSink(LCancelCheck& cancel, LAudioTransferRequest& request) {
  if (!request.source->IsOpenEnded()) {
    LAudioTask task;
    task.source = request.source;
    task.target = request.target;
    return RunAudioTask(cancel, task);
  }

  const wchar_t* text = request.text ? request.text : L"";
  cancel.SetText(text, 0);
  cancel.SetText(L"Please wait...", 1);
  LSampleSink* sink = request.target.Get();
  if (request.source.IsBad() || (sink->Status() & 1)) return L_FAILED;

  LSampleStreamRef stream = PrepareStreamForSink(request.source, sink->Rate(), sink->Channels());
  if (stream.IsBad()) return L_FAILED;
  const bool determinate = request.expectedFrames > 0;
  if (!determinate) cancel.BeginIndeterminate();

  wchar_t shortText[46] = {};
  if (!PathCompactPathExW(shortText, text, 46, 0)) shortText[0] = 0;
  const int32_t reportFrames = stream->Rate() * kReportEverySeconds;
  float* buffer = new (std::nothrow) float[size_t(L_SAMPLE_BLOCK_FRAMES) * stream->Channels()];
  // The first report comes at once.
  int64_t reportedAt = int64_t(stream->GetPosition()) - reportFrames;

  LResult result = buffer ? L_DONE : L_FAILED;
  while (buffer) {
    if (cancel.IsCancelled()) {
      result = L_CANCELLED;
      break;
    }
    // Only the source itself tells that its decoder failed on the way: the
    // filters in front of it keep the status they were made with.
    if (request.source.IsBad()) {
      result = L_FAILED;
      break;
    }
    const bool openEnded = request.source->IsOpenEnded();
    const int32_t position = stream->GetPosition();
    const int64_t available = int64_t(stream->GetLength()) - position;
    if (!openEnded && available <= 0) break;
    if (position - reportedAt >= reportFrames) {
      reportedAt = position;
      wchar_t time[32];
      FormatStreamTime(SamplesToMs(position, stream->Rate()), time);
      SetTextFormat(cancel, 0, L"Read %s of %s", time, shortText);
    }
    if (available <= 0) {
      // A slow decoder may deliver nothing for a long while: keep waiting as
      // long as it is alive rather than take a pause for the end.
      stream->Wait(kWaitMs);
      continue;
    }
    const int frames = int(available < L_SAMPLE_BLOCK_FRAMES ? available : L_SAMPLE_BLOCK_FRAMES);
    stream->Read(buffer, frames);
    sink->Write(buffer, frames);
    if (sink->Status() & 1) {
      result = L_FAILED;
      break;
    }
    if (determinate) cancel.SetProgress(double(sink->FramesWritten()) / request.expectedFrames);
  }
  if (!determinate) cancel.EndIndeterminate();
  delete[] buffer;
  return result;
}
