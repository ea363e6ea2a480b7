/*
 * Copies sample streams into sinks while reporting progress and watching for cancellation. Both
 * tasks first pass their source through PrepareStreamForSink, which matches it to the sink's rate
 * and channel count and limits its level. RunAudioTask copies a length fixed at the start, in
 * batches of blocks and with an optional crossfade. RunStreamCopyTask copies block by block and
 * can follow a source that is still growing.
 */
#include "audio/LAudioTask.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <new>

#include "audio/LCrossfadeEffect.h"
#include "audio/LLimiterEffect.h"
#include "audio/LSampleConvert.h"
#include "gen/LCancelCheck.h"
#include "gen/LTextFormat.h"

namespace {

constexpr int kBatchBlocks = 10;

float* AllocateBlocks(int channels, int* blocks) {
  // When the full batch cannot be allocated, a single block is tried before giving up. The caller
  // must fill no more than the returned number of blocks, and frees the buffer with delete[].
  for (int tryBlocks : {kBatchBlocks, 1}) {
    float* buffer = new (std::nothrow) float[size_t(tryBlocks) * L_SAMPLE_BLOCK_FRAMES * channels];
    if (buffer) {
      *blocks = tryBlocks;
      return buffer;
    }
  }
  *blocks = 0;
  return nullptr;
}

}  // namespace

LSampleStreamRef PrepareStreamForSink(const LSampleStreamRef& source, int32_t rate, int channels) {
  if (source.IsBad()) return source;
  LSampleStreamRef stream = source;
  ConvertSampleStream(rate, channels, stream);
  // The conversion replaces the reference in place and returns nothing that is looked at here, so
  // the outcome is judged by the resulting stream itself.
  if (stream.IsBad() || stream->Rate() != rate || stream->Channels() != channels) {
    return LSampleStreamRef::Error(L_STREAM_UNSUPPORTED_CODING);
  }
  // A source that may pass 16-bit full scale goes through the limiter; a
  // quiet one is handed back as it is.
  LLimiterEffect limiter(L_PEAK_16_BIT);
  return limiter.CreateStream(stream);
}

void FormatStreamTime(int64_t ms, wchar_t* destination) {
  // The sign is written by the format because seconds / 3600 would lose it for times under an
  // hour: -5000 ms gives -0:00:05, and 3725000 ms gives 1:02:05. The destination must hold 32
  // characters.
  const bool negative = ms < 0;
  const int64_t seconds = (negative ? -ms : ms) / 1000;
  FormatStringW(32, destination, negative ? L"-%d:%.2d:%.2d" : L"%d:%.2d:%.2d", int(seconds / 3600),
                int(seconds / 60 % 60), int(seconds % 60));
}

LResult RunAudioTask(LCancelCheck& progress, LAudioTask& task) {
  progress.SetText(task.message, 0);
  progress.SetText(L"Please wait...", 1);
  progress.SetProgress(0);
  if (progress.IsCancelled()) return L_CANCELLED;
  if (task.source.IsBad() || task.target.IsBad()) return L_FAILED;

  LSampleSink* target = task.target.Get();
  LSampleStreamRef stream = PrepareStreamForSink(task.source, target->Rate(), target->Channels());
  if (stream.IsBad()) return L_FAILED;
  // Copying starts at the stream's current position, so only what lies after it counts. The total
  // is taken before the crossfade wraps the stream.
  const int64_t total = int64_t(stream->GetLength()) - stream->GetPosition();
  if (task.crossfade) {
    // A tenth of a second, within a tenth of what is left and at least a
    // frame.
    LCrossfadeEffect crossfade;
    // At a rate of 44100 with 10000 frames left this is the smaller of 4410 and 1000, so 1000.
    // With 5 frames left the division gives 0 and the lower bound makes it 1.
    crossfade.fadeFrames = int32_t(std::max<int64_t>(1, std::min<int64_t>(target->Rate() / 10, total / 10)));
    crossfade.second = task.crossfadeWith;
    stream = crossfade.CreateStream(stream);
    if (stream.IsBad()) return L_FAILED;
  }
  const int channels = stream->Channels();

  int blocks = 0;
  float* buffer = AllocateBlocks(channels, &blocks);
  if (!buffer) return L_FAILED;

  LResult result = L_DONE;
  int64_t left = total;
  int operations = 0;
  // Each turn reads up to a batch of blocks and then writes them. A failure or cancel while
  // reading leaves result changed, so the write loop is skipped and that batch is dropped whole.
  while (left > 0 && result == L_DONE) {
    int filled = 0;
    int frames[kBatchBlocks] = {};
    for (; filled < blocks && left > 0; ++filled) {
      frames[filled] = int(left < L_SAMPLE_BLOCK_FRAMES ? left : L_SAMPLE_BLOCK_FRAMES);
      stream->Read(buffer + size_t(filled) * L_SAMPLE_BLOCK_FRAMES * channels, frames[filled]);
      left -= frames[filled];
      // The filters of the chain keep the status they were made with; only the
      // source itself tells when its decoder failed on the way.
      if (task.source.IsBad()) {
        result = L_FAILED;
        break;
      }
      // Reads and writes share this counter, so cancellation is polled once in 16 operations of
      // either kind.
      if (++operations % 16 == 0 && progress.IsCancelled()) {
        result = L_CANCELLED;
        break;
      }
    }
    for (int i = 0; i < filled && result == L_DONE; ++i) {
      target->Write(buffer + size_t(i) * L_SAMPLE_BLOCK_FRAMES * channels, frames[i]);
      if (target->Status() & 1)
        result = L_FAILED;
      else if (++operations % 16 == 0 && progress.IsCancelled())
        result = L_CANCELLED;
    }
    if (result == L_DONE) progress.SetProgress(double(total - left) / double(total));
  }
  delete[] buffer;
  return result;
}

LResult RunStreamCopyTask(LCancelCheck& progress, LStreamCopyTask& task) {
  wchar_t shortName[46] = {};
  // The limit of 46 includes the terminating null. If shortening fails, the name is shown as
  // empty.
  if (!PathCompactPathExW(shortName, task.name ? task.name : L"", 46, 0)) shortName[0] = 0;
  progress.SetText(shortName, 0);
  progress.SetText(L"Please wait...", 1);
  if (task.source.IsBad() || task.target.IsBad()) return L_FAILED;

  LSampleSink* target = task.target.Get();
  LSampleStreamRef stream = PrepareStreamForSink(task.source, target->Rate(), target->Channels());
  if (stream.IsBad()) return L_FAILED;
  // Unlike RunAudioTask, this copy always begins at the first frame.
  stream->Seek(0);
  // This also guards the division by expectedMs further down.
  const bool determinate = task.expectedMs > 0;
  if (!determinate) progress.BeginIndeterminate();

  float* buffer = new (std::nothrow) float[size_t(L_SAMPLE_BLOCK_FRAMES) * stream->Channels()];
  LResult result = buffer ? L_DONE : L_FAILED;
  // Backdating by a second makes the first pass write the text at once. The unsigned difference in
  // the loop stays right when the tick count wraps.
  DWORD lastText = GetTickCount() - 1000;
  for (unsigned pass = 0; buffer; ++pass) {
    if (pass % 2 == 1 && progress.IsCancelled()) {
      result = L_CANCELLED;
      break;
    }
    // Tested before the remaining length, so that a failed source is not taken for one that has
    // reached its end.
    if (task.source.IsBad()) {
      result = L_FAILED;
      break;
    }
    if (GetTickCount() - lastText >= 200) {
      lastText = GetTickCount();
      wchar_t time[32];
      FormatStreamTime(SamplesToMs(stream->GetPosition(), stream->Rate()), time);
      SetTextFormat(progress, 0, L"Read %s of %s", time, shortName);
    }
    // The length is asked again on each pass because an open-ended source may have grown. When
    // nothing is left, such a source is waited for and tried again, with cancellation still
    // polled; any other source ends the copy as done.
    const int64_t left = int64_t(stream->GetLength()) - stream->GetPosition();
    if (left <= 0) {
      if (!stream->IsOpenEnded()) break;
      stream->Wait(150);
      continue;
    }
    const int frames = int(left < L_SAMPLE_BLOCK_FRAMES ? left : L_SAMPLE_BLOCK_FRAMES);
    stream->Read(buffer, frames);
    target->Write(buffer, frames);
    if (target->Status() & 1) {
      result = L_FAILED;
      break;
    }
    if (determinate)
      progress.SetProgress(double(SamplesToMs(target->FramesWritten(), target->Rate())) / task.expectedMs);
  }
  if (!determinate) progress.EndIndeterminate();
  delete[] buffer;
  return result;
}
