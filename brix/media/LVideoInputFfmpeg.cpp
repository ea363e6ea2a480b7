// The FFmpeg back end of the video dispatch: one reader per file, shared by
// the frame source and the sample stream, and the duration probe.
#include <cstdint>
#include <new>

#include "gen/LCancelCheck.h"
#include "gen/LComponentResolver.h"
#include "gen/LFile.h"
#include "gen/LString.h"
#include "media/LFfmpegLibrary.h"
#include "media/LFfmpegReader.h"
#include "media/LVideoInput.h"

namespace {

// Holds the local reference of a reader the openers make; the frame source
// and the sample stream take their own.
class ReaderHold {
 public:
  ReaderHold() : reader_(new (std::nothrow) LFfmpegReader()) {
    if (reader_) reader_->AddRef();
  }
  ~ReaderHold() {
    if (reader_) reader_->Release();
  }
  ReaderHold(const ReaderHold&) = delete;
  ReaderHold& operator=(const ReaderHold&) = delete;
  LFfmpegReader* Get() const { return reader_; }

 private:
  LFfmpegReader* reader_;
};

// The video source of an opened reader with its output format fixed and its
// rotation applied; the null source when any step fails.
LFrameSourceRef PrepareVideo(LFfmpegReader* reader, LFrameSourceRef video) {
  if (!video.IsGood() || !reader->PrepareVideoOutput()) return LFrameSourceRef();
  return ApplyVideoRotation(video, GetRotationAngle(reader->GetFormatContext(), reader->GetVideoStreamIndex()));
}

}  // namespace

bool EnsureAudioDecoderComponent(LCancelCheck& cancel, LFfmpegReader* reader, bool requireComplete) {
  if (!reader) return false;
  wchar_t component[16] = {};
  if (!GetAudioDecoderComponent(reader, -1, component, requireComplete)) return false;
  if (!component[0]) return true;
  wchar_t path[L_TEXT_BUFFER];
  return ResolveComponent(cancel, component, path);
}

void OpenWithFfmpeg(LCancelCheck& cancel, const wchar_t* path, LFrameSourceRef* video, LSampleStreamRef* audio,
                    uint64_t* channelLayout) {
  if (!EnsureFfmpegComponent(cancel)) return;
  video->Reset();
  audio->Reset();
  if (channelLayout) *channelLayout = 0;
  ReaderHold reader;
  if (!reader.Get() || !reader.Get()->Open(path)) return;
  LFrameSourceRef source = CreateFfmpegVideoSource(reader.Get());
  LSampleStreamRef sound;
  if (EnsureAudioDecoderComponent(cancel, reader.Get(), true)) sound = CreateFfmpegAudioStream(reader.Get(), -1, true);
  if (!source.IsGood()) return;
  if (channelLayout) *channelLayout = static_cast<uint64_t>(reader.Get()->GetChannelLayout());
  source = PrepareVideo(reader.Get(), source);
  if (!source.IsGood()) {
    if (channelLayout) *channelLayout = 0;
    return;
  }
  video->Assign(source);
  audio->Assign(sound);
}

LFrameSourceRef OpenFfmpegVideo(LCancelCheck& cancel, const wchar_t* path) {
  if (!EnsureFfmpegComponent(cancel) || !IsFfmpegComponentInstalled()) return LFrameSourceRef();
  ReaderHold reader;
  if (!reader.Get() || !reader.Get()->Open(path)) return LFrameSourceRef();
  return PrepareVideo(reader.Get(), CreateFfmpegVideoSource(reader.Get()));
}

LSampleStreamRef OpenFfmpegAudio(LCancelCheck& cancel, const wchar_t* path, uint64_t* channelLayout) {
  if (channelLayout) *channelLayout = 0;
  if (!EnsureFfmpegComponent(cancel)) return LSampleStreamRef();
  ReaderHold reader;
  if (!reader.Get() || !reader.Get()->Open(path) || !EnsureAudioDecoderComponent(cancel, reader.Get(), true))
    return LSampleStreamRef();
  LSampleStreamRef sound = CreateFfmpegAudioStream(reader.Get(), -1, true);
  if (sound.IsBad() || !reader.Get()->PrepareVideoOutput()) return LSampleStreamRef();
  if (channelLayout) *channelLayout = static_cast<uint64_t>(reader.Get()->GetChannelLayout());
  return sound;
}

int32_t GetFfmpegDuration(const wchar_t* path) {
  if (!path || !IsFfmpegCandidate(path) || !PathExists(path)) return 0;
  char utf8[4 * L_TEXT_BUFFER];
  if (WideToUtf8N(sizeof utf8, utf8, path) <= 0) return 0;
  AVFormatContext* context = nullptr;
  if (FfOpenInput(&context, utf8) < 0 || !context) return 0;
  int32_t ms = 0;
  if (FfFindStreamInfo(context) >= 0) {
    const int index = FindBestVideoStream(context);
    if (index >= 0) ms = GetStreamDurationMs(index, context);
  }
  FfCloseInput(&context);
  // The stream rule's "unknown" (the largest int) is no duration to show or
  // to size a timeline by: it reads as weeks.
  return ms > 0 && ms < INT32_MAX ? ms : 0;
}
