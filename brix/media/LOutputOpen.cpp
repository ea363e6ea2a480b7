/*
 * Turns a loaded encode job into an open output: video frames are brought to the requested size,
 * shape and rate, a writer is opened for the chosen format, and sound is converted to what that
 * writer accepts. LEncodeJob::OpenOutput drives this through FitFramesToOutput, which calls
 * CreateOutputWriters to select a back end by formatId. The writer opens in the middle of the
 * frame work, because the last fitting steps need the sink's own format. The component functions
 * decide which external encoder programs a format needs and obtain them, and the container path
 * uses them to retry a stream that failed. Success is judged mainly by the state of the sinks.
 */
#include "media/LOutputOpen.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <new>

#include "audio/LLimiterEffect.h"
#include "audio/LSampleConvert.h"
#include "gen/LComponentResolver.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "media/LApngSink.h"
#include "media/LChannelLayout.h"
#include "media/LDirectShowEncodeGraph.h"
#include "media/LEncodeJob.h"
#include "media/LEncoderProgram.h"
#include "media/LFfmpegEncoder.h"
#include "media/LFfmpegLibrary.h"
#include "media/LForwardingVideoSink.h"
#include "media/LFrameNodes.h"
#include "media/LFrameSinkNodes.h"
#include "media/LGifSink.h"
#include "media/LMediaFormat.h"
#include "media/LMuxOutput.h"
#include "media/LTimingNodes.h"
#include "media/LVideoOutputSettings.h"
#include "media/LWmWriter.h"

namespace {

constexpr double kMinimumVariableRate = 10.0;
constexpr int64_t kLargeFramePixels = 8294400;  // 3840 x 2160
// Length of the silent track in the PSP case: at the 24000 Hz used there, 8192 frames last about
// 0.34 seconds.
constexpr int32_t kPspSilenceFrames = 8192;

// The sinks of a failed open: a null video sink (status 2) and a null
// sample sink.
bool FailOpen(LVideoSinkRef& videoSink, LSampleSinkRef& audioSink) {
  videoSink.Reset();
  audioSink.Reset();
  return false;
}

// The component's program is here, or the resolver was asked for it (and
// reported it missing).
bool ObtainComponent(LCancelCheck& cancel, const wchar_t* name) {
  wchar_t path[MAX_PATH];
  if (GetEncoderProgramPath(name, path)) return true;
  // The path is only needed for the lookup and is not handed back; callers learn whether the
  // program can be used, not where it is.
  return ResolveComponent(cancel, name, path);
}

// Only looks, and unlike ObtainComponent never asks the resolver. That lets CheckEncoderComponents
// answer a question without starting a fetch.
bool HasComponent(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  return GetEncoderProgramPath(name, path);
}

// The encoder program an audio codec needs when FFmpeg has no encoder of
// its own for it; null for codecs that need none.
const wchar_t* AudioProgramOf(int32_t codec) {
  switch (codec) {
    case L_CODEC_AMR_NB: return L"amrenc2";
    case L_CODEC_MP3: return L"mp3el2";
    case L_CODEC_AAC: return L"aacenc3";
    case L_CODEC_AC3: return L"ac3enc";
    default: return nullptr;
  }
}

}  // namespace

// ---- frame fitting ---------------------------------------------------------

LEditOutput GetEditOutput(const LVideoOutputSettings& settings) {
  LEditOutput e;
  e.resize = settings.resize;
  e.changeFramerate = settings.changeFrameRate;
  e.forceFixedFramerate = settings.forceFixedFrameRate;
  e.resizeType = settings.resizeType;
  e.width = settings.width;
  e.height = settings.height;
  e.framerate = settings.frameRate;
  return e;
}

// Builds a chain of filters over the source: first the rate, then the pixel shape, then the size.
// A bad reference comes back when the source is bad, a display aspect has a zero term or a filter
// could not be made, so callers test only the result.
LFrameSourceRef AdaptFrameSource(const LFrameSourceRef& source, const LEditOutput& edit) {
  if (!source.IsGood()) return LFrameSourceRef();
  LFrameSourceRef chain = source;
  LImageInfo target = chain->GetFormat().frameFormat;
  if (edit.resize) {
    target.width = edit.width;
    target.height = edit.height;
    // An edited size is counted in square pixels, so 640 x 480 means a 4:3 picture whatever pixel
    // shape the source had.
    target.aspectNumerator = target.aspectDenominator = 1;
  }
  // The rate change comes first, so the shape and size filters behind it work only on the frames
  // it passes on.
  if (edit.changeFramerate) chain = CreateMaxFrameRateSource(chain, edit.framerate);
  if (!chain.IsGood()) return LFrameSourceRef();
  const LImageInfo& own = chain->GetFormat().frameFormat;
  const LRational ownAspect = GetDisplayAspectRatio(own);
  const LRational targetAspect = GetDisplayAspectRatio(target);
  // A zero term leaves no usable ratio for the square pixel conversion below, so the chain is
  // refused here.
  if (ownAspect.num == 0 || ownAspect.den == 0 || targetAspect.num == 0 || targetAspect.den == 0)
    return LFrameSourceRef();
  // Frames with non-square pixels are first brought to square ones in their own display shape: 720
  // x 576 with 16:15 pixels is shown at 768 x 576, which is 4:3. Only frames that are square
  // already are compared with the target's shape, and those that differ are converted with the
  // target's ratio.
  if (own.aspectNumerator != own.aspectDenominator) {
    chain = CreateSquarePixelSource(chain, ownAspect.num, ownAspect.den);
    target.aspectNumerator = target.aspectDenominator = 1;
  } else if (!HasSameDisplayAspect(own, target)) {
    chain = CreateSquarePixelSource(chain, targetAspect.num, targetAspect.den);
  }
  if (edit.resize && chain.IsGood()) {
    const LImageInfo& now = chain->GetFormat().frameFormat;
    // The shape step may already have produced the wanted size, so the format is read again from
    // the new end of the chain and an exact match adds no further filter.
    if (now.width != target.width || now.height != target.height) {
      // Types 1 and 2 crop or pad to the target, type 1 after a conversion to BGRA32; every other
      // value scales the picture to the target size.
      switch (edit.resizeType) {
        case 1:
          chain = CreateCropPadSource(CreateFormatConverterSource(chain, L_PIXEL_FORMAT_BGRA32), target.width,
                                      target.height);
          break;
        case 2: chain = CreateCropPadSource(chain, target.width, target.height); break;
        default: chain = CreateScaleSource(chain, target.width, target.height); break;
      }
    }
  }
  return chain.IsGood() ? chain : LFrameSourceRef();
}

// Fills in the fixed picture of the disc-like formats and returns true. For other formats it
// returns false and leaves *p untouched, so the fields may be read only after a true result.
bool GetDiscPicture(const LVideoOutputSettings& s, LDiscPicture* p) {
  if (s.formatId == L_OUTPUT_M2TS) {
    p->height = 1080;
    p->displayWidth = s.m2tsWideScreen ? 1920 : 1440;
    p->frameWidth = p->displayWidth;
    p->pixelAspectNum = p->pixelAspectDen = 1;
    return true;
  }
  if (s.formatId != L_OUTPUT_VOB && s.formatId != L_OUTPUT_DV) return false;
  const bool pal = s.formatId == L_OUTPUT_VOB ? s.vobPal : s.dvPal;
  const bool wide = s.formatId == L_OUTPUT_VOB ? s.vobWideScreen : s.dvWideScreen;
  p->height = pal ? 576 : 480;
  // Width of the picture in square pixels, as it is seen. The stored width for VOB and DV is 720
  // in each case, and the pixel aspect below makes up the difference.
  p->displayWidth = wide ? (pal ? 1024 : L_NTSC_WIDE_WIDTH) : (pal ? 768 : 640);
  p->frameWidth = 720;
  // The pixel that shows 720 x H at 16:9 or 4:3.
  LRational aspect = {wide ? 16 * p->height : 4 * p->height, wide ? 9 * 720 : 3 * 720};
  // PAL wide gives 9216/6480, reduced to 64/45, and 720 x 64/45 is the display width 1024. NTSC at
  // 4:3 gives 1920/2160, reduced to 8/9, and 720 x 8/9 is 640.
  ReduceFraction(&aspect);
  p->pixelAspectNum = aspect.num;
  p->pixelAspectDen = aspect.den;
  return true;
}

// Picks the last rate filter for FitFramesToOutput: 2 forces a constant rate, 1 limits the rate to
// the sink's, 0 adds nothing. The constant rate wins over the H.264 limit, and a rate change the
// user asked for switches that limit off.
int32_t ChooseOutputRateNode(const LVideoOutputSettings& s) {
  if (s.forceFixedFrameRate || s.RequiresConstantFrameRate()) return 2;
  if (!s.changeFrameRate && s.UsesH264Video()) return 1;
  return 0;
}

namespace {

// Declares the pixel aspect of frames that a stretch put on a disc grid.
class LPixelAspectSource : public LFrameFilter {
 public:
  LPixelAspectSource(const LFrameSourceRef& upstream, int num, int den) : LFrameFilter(upstream), num_(num), den_(den) {
    // The aspect is set on the announced format here and on each frame in GetFrame. Both are
    // needed, since later filters read the format while the images arrive from upstream with their
    // own aspect.
    format_.frameFormat.SetPixelAspect(num, den);
  }
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
    frame->image.SetPixelAspect(num_, den_);
    return true;
  }

 private:
  int num_, den_;
};

}  // namespace

// Prepares the frames, opens the writers with the resulting format, then fits the frames to the
// sink. Failures found here reset both sinks through FailOpen; when CreateOutputWriters fails, the
// video sink keeps the status it was left with, so the caller can still tell the reason.
bool FitFramesToOutput(LEncodeJob& job, LCancelCheck& progress, const wchar_t* path,
                       const LVideoOutputSettings& settings, int32_t sampleRate, int32_t channels,
                       const LDvdTitleSet* titleTable, LSubtitleSource* subtitleSource, bool allowVariableRate) {
  if (!job.frameSource.IsGood()) return FailOpen(job.videoSink, job.audioSink);
  LFrameSourceRef source = AdaptFrameSource(job.frameSource, GetEditOutput(settings));
  if (!source.IsGood()) return FailOpen(job.videoSink, job.audioSink);
  LDiscPicture disc;
  const bool isDisc = GetDiscPicture(settings, &disc);
  if (isDisc) {
    source = CreateSquarePixelSource(source, 0, 0);
    source = CreateScaleSource(source, disc.displayWidth, disc.height);
    // The picture is scaled to its display width first and then squeezed onto the stored grid. PAL
    // wide goes to 1024 x 576, then 720 x 576, and is marked with 64:45 pixels. M2TS has equal
    // widths and square pixels, so it needs neither the squeeze nor the mark.
    if (disc.frameWidth != disc.displayWidth) source = CreateScaleSource(source, disc.frameWidth, disc.height);
    if (source.IsGood() && disc.pixelAspectNum != disc.pixelAspectDen)
      source = LFrameSourceRef(new LPixelAspectSource(source, disc.pixelAspectNum, disc.pixelAspectDen));
    if (!source.IsGood()) return FailOpen(job.videoSink, job.audioSink);
  }
  const int32_t id = settings.formatId;
  // A lower bound of 10 frames per second is applied only where the output may vary its rate. It
  // has to be in place before the writers open, because they are given this source's format.
  if (!settings.forceFixedFrameRate && !settings.RequiresConstantFrameRate() && allowVariableRate && id != L_OUTPUT_GIF)
    source = CreateMinFrameRateSource(source, source->GetLength(), kMinimumVariableRate);
  if (!CreateOutputWriters(job.videoSink, progress, source->GetFormat(), sampleRate, channels, path, job.audioSink,
                           settings, titleTable, subtitleSource))
    return false;
  // The sink may report a format or rate other than the one it was offered, so the remaining
  // filters follow the sink and not the settings.
  const LVideoFormat& sinkFormat = job.videoSink->GetFormat();
  source = FitFrameSourceToFormat(source, sinkFormat.frameFormat, id != L_OUTPUT_GIF && id != L_OUTPUT_APNG,
                                  id == L_OUTPUT_VOB || id == L_OUTPUT_DV);
  if (!source.IsGood()) return FailOpen(job.videoSink, job.audioSink);
  switch (ChooseOutputRateNode(settings)) {
    case 2: source = CreateConstantFrameRateSource(source, sinkFormat.frameRate); break;
    case 1: source = CreateMaxFrameRateSource(source, sinkFormat.frameRate); break;
    default: break;
  }
  if (!source.IsGood()) return FailOpen(job.videoSink, job.audioSink);
  // The job's source is replaced only after every step has worked, so a failed open leaves the
  // original frames in the job.
  job.frameSource = source;
  return true;
}

// ---- the container path and the FFmpeg encoder ------------------------------

namespace {

// Tries the muxer first where the settings use it, then the FFmpeg encoder. A stream that cannot
// be set up in the muxer ends the attempt with false, while a header that cannot be written falls
// through to the second way. The title table is not used here.
bool OpenContainerOutput(LVideoSinkRef& videoSink, LSampleSinkRef& audioSink, bool withAudio, LCancelCheck& progress,
                         const LVideoFormat& format, int32_t sampleRate, int32_t channels, const wchar_t* path,
                         const LVideoOutputSettings& settings, const LDvdTitleSet* titleTable,
                         LSubtitleSource* subtitleSource) {
  (void)titleTable;
  videoSink.Reset();
  audioSink.Reset();
  if (UsesMuxOutput(settings)) {
    if (NeedsFfmpeg(settings) && !EnsureFfmpegComponent(progress)) return false;
    LMuxOutput* output = CreateMuxOutput(settings, ChooseCodecThreadCount(L_CODEC_H264) > 1, path);
    videoSink = AddVideoStream(output, format);
    if (withAudio) audioSink = AddAudioStream(output, sampleRate, channels);
    // A failed stream is tried once more only when its component is missing and could be obtained.
    // With the component present, a second attempt would meet the same conditions. The sound below
    // follows the same rule with kind 1.
    if (!videoSink.IsGood() && !CheckEncoderComponents(settings, 0)) {
      LEncoderComponentRequest request;
      request.settings = &settings;
      request.flags = L_ENCODER_COMPONENTS_VIDEO;
      if (GetEncoderComponentsForFormat(request, progress) == 0) videoSink = AddVideoStream(output, format);
    }
    if (withAudio && audioSink.IsBad() && !CheckEncoderComponents(settings, 1)) {
      LEncoderComponentRequest request;
      request.settings = &settings;
      request.flags = L_ENCODER_COMPONENTS_AUDIO;
      if (GetEncoderComponentsForFormat(request, progress) == 0)
        audioSink = AddAudioStream(output, sampleRate, channels);
    }
    // An output whose sound could not be set up would lose it without a
    // word: it fails like one without video.
    if (!videoSink.IsGood() || (withAudio && audioSink.IsBad())) {
      // The text is read from the output, so it must be reported before the Release below.
      if (output->GetError()[0]) progress.ReportError(output->GetError());
      // The status has to be saved before Reset replaces it. Only L_SINK_COMPONENT_UNUSABLE is put
      // back into the reference, for callers that handle this cause separately.
      const uint8_t status = videoSink->GetStatus();
      videoSink.Reset();
      audioSink.Reset();
      output->Release();
      if (status == L_SINK_COMPONENT_UNUSABLE) videoSink = LVideoSinkRef(status);
      return false;
    }
    output->SetSubtitleSource(subtitleSource);
    // Both streams and the subtitle source must be in place before the header is written, since
    // the header starts the output.
    const bool started = output->Writer() && output->WriteHeader();
    if (!started && output->GetError()[0]) progress.ReportError(output->GetError());
    output->Release();
    if (started) return true;
    // Sinks of the output that did not start are dropped, so the FFmpeg path below begins with
    // empty references.
    videoSink.Reset();
    audioSink.Reset();
  }
  // Windows Media stops here without a message of its own; CreateOutputWriters then goes on to
  // OpenWmWriter.
  if (settings.formatId == L_OUTPUT_WINDOWS_MEDIA || !EnsureFfmpegComponent(progress)) return false;
  if (withAudio) {
    LEncoderComponentRequest request;
    request.settings = &settings;
    request.flags = L_ENCODER_COMPONENTS_VIDEO | L_ENCODER_COMPONENTS_AUDIO | L_ENCODER_COMPONENTS_FFMPEG;
    if (GetEncoderComponentsForFormat(request, progress) != 0) return false;
  }
  LFfmpegEncoderSettings encoderSettings;
  if (!FfmpegEncoderSettingsFromOutput(settings, &encoderSettings)) {
    progress.ReportError(L"The FFmpeg encoder does not write this output format.");
    return false;
  }
  auto* encoder = new (std::nothrow) LFfmpegEncoder(encoderSettings);
  if (!encoder) return false;
  encoder->AddRef();
  bool ok = encoder->Open(path);
  if (ok) {
    encoder->SetSubtitleSource(subtitleSource);
    videoSink = encoder->AddVideoStream(format);
    if (withAudio) audioSink = encoder->AddAudioStream(sampleRate, channels);
    // Start comes last and runs only when the video sink is good and any requested sound was
    // accepted. On failure the error text is read before the encoder is released.
    ok = videoSink.IsGood() && (!withAudio || !audioSink.IsBad()) && encoder->Start();
  }
  if (!ok) {
    if (encoder->GetError()[0]) progress.ReportError(encoder->GetError());
    videoSink.Reset();
    audioSink.Reset();
  }
  encoder->Release();
  return ok;
}

}  // namespace

bool CreateVideoOutput(LVideoSinkRef& videoSink, LCancelCheck& progress, const LVideoFormat& videoFormat,
                       const wchar_t* path, const LVideoOutputSettings& settings, const LDvdTitleSet* titleTable,
                       LSubtitleSource* subtitleSource) {
  // The shared function needs a sample sink reference, but with withAudio false it only resets it,
  // so a local one serves and the caller's audio sink is not involved.
  LSampleSinkRef none;
  return OpenContainerOutput(videoSink, none, false, progress, videoFormat, 0, 0, path, settings, titleTable,
                             subtitleSource);
}

bool CreateVideoAudioOutput(LVideoSinkRef& videoSink, LSampleSinkRef& audioSink, LCancelCheck& progress,
                            const LVideoFormat& videoFormat, int32_t sampleRate, int32_t channels, const wchar_t* path,
                            const LVideoOutputSettings& settings, const LDvdTitleSet* titleTable,
                            LSubtitleSource* subtitleSource) {
  return OpenContainerOutput(videoSink, audioSink, true, progress, videoFormat, sampleRate, channels, path, settings,
                             titleTable, subtitleSource);
}

// ---- the dispatch ----------------------------------------------------------

namespace {

// The path of a format without its own writer: the container path, with
// audio when there is audio.
bool OpenGeneric(LVideoSinkRef& videoSink, LSampleSinkRef& audioSink, LCancelCheck& progress,
                 const LVideoFormat& format, int32_t rate, int32_t channels, const wchar_t* path,
                 const LVideoOutputSettings& settings, const LDvdTitleSet* titles, LSubtitleSource* subtitles) {
  if (rate && channels)
    return CreateVideoAudioOutput(videoSink, audioSink, progress, format, rate, channels, path, settings, titles,
                                  subtitles);
  return CreateVideoOutput(videoSink, progress, format, path, settings, titles, subtitles);
}

}  // namespace

namespace {

// Notes whether a back end already told the user why it failed, so that the
// dispatch adds no second, vaguer message.
class LErrorWatch : public LCancelCheckForwarder {
 public:
  explicit LErrorWatch(LCancelCheck* target) : LCancelCheckForwarder(target) {}
  void ReportError(const wchar_t* text) override {
    told = true;
    LCancelCheckForwarder::ReportError(text);
  }
  bool told = false;
};

}  // namespace

bool CreateOutputWriters(LVideoSinkRef& videoSink, LCancelCheck& outerProgress, const LVideoFormat& videoFormat,
                         int32_t sampleRate, int32_t channels, const wchar_t* path, LSampleSinkRef& audioSink,
                         const LVideoOutputSettings& settings, const LDvdTitleSet* titleTable,
                         LSubtitleSource* subtitleSource) {
  LErrorWatch progress(&outerProgress);
  LVideoFormat format = videoFormat;
  // Written as a negated comparison so that NaN is replaced as well as zero and negative rates.
  if (!(format.frameRate > 0)) format.frameRate = 30.0;
  const bool withAudio = sampleRate != 0 && channels != 0;
  const int32_t id = settings.formatId;
  bool told = false;  // the back end reported its own reason
  switch (id) {
    case L_OUTPUT_AVI:
      // The sound format comes from the AVI settings here, not from the stream. AdaptAudioStream
      // later converts the stream to whatever the opened sink reports, so the two may differ.
      if (settings.aviType == 0) {
        if (withAudio)
          CreateVideoAudioOutput(videoSink, audioSink, progress, format, settings.aviSampleRate, settings.aviChannels,
                                 path, settings, titleTable, subtitleSource);
        else
          CreateVideoOutput(videoSink, progress, format, path, settings, titleTable, subtitleSource);
      } else if (settings.aviType == 1) {
        // The compressor graph gets 48000 Hz stereo for any sound, and zeros when there is none. A
        // failed open sets told, which suppresses the general message at the end.
        told = !OpenDirectShowCompressorGraph(progress, path, settings.aviMoniker, format, withAudio ? 48000 : 0,
                                              withAudio ? 2 : 0, &videoSink, &audioSink);
      } else if (settings.aviType == 2) {
        told = !OpenDirectShowDvGraph(progress, path, settings.aviDvType, format,
                                      withAudio ? settings.aviDvSampleRate : 0, withAudio ? settings.aviDvChannels : 0,
                                      &videoSink, &audioSink);
      } else {
        progress.ReportError(L"This kind of AVI output is not known.");
        return FailOpen(videoSink, audioSink);
      }
      break;
    case L_OUTPUT_WINDOWS_MEDIA: {
      const LImageInfo& f = format.frameFormat;
      // Frames of at least 3840 x 2160 try the container path first from Windows 6.0 on. If that
      // gives no good sink, both sinks are cleared and the Windows Media writer is tried as for
      // smaller frames.
      if (IsWindowsVersionOrLater(6, 0) && int64_t(f.width) * f.height >= kLargeFramePixels) {
        OpenGeneric(videoSink, audioSink, progress, format, sampleRate, channels, path, settings, titleTable,
                    subtitleSource);
        if (videoSink.IsGood()) break;
        videoSink.Reset();
        audioSink.Reset();
      }
      told = !OpenWmWriter(progress, path, settings, format, withAudio ? sampleRate : 0, withAudio ? channels : 0,
                           &videoSink, &audioSink);
      break;
    }
    case L_OUTPUT_MP4:
    case L_OUTPUT_M4V: {
      const bool psp = id == L_OUTPUT_MP4 ? settings.mp4PspMuxer : settings.m4vPspMuxer;
      if (withAudio) {
        CreateVideoAudioOutput(videoSink, audioSink, progress, format, sampleRate, channels, path, settings, titleTable,
                               subtitleSource);
      } else if (psp) {
        // Players of that kind refuse a file without a sound track: a short
        // silent one goes in.
        CreateVideoAudioOutput(videoSink, audioSink, progress, format, 24000, 2, path, settings, titleTable,
                               subtitleSource);
        if (!videoSink.IsGood() || audioSink.IsBad()) return FailOpen(videoSink, audioSink);
        // The buffer holds interleaved stereo, hence two floats per frame. Being static, its 65536
        // bytes do not burden the stack.
        static const float kSilence[kPspSilenceFrames * 2] = {};
        audioSink->Write(kSilence, kPspSilenceFrames);
        if (audioSink.IsBad()) return FailOpen(videoSink, audioSink);
        // The silent track is complete after one write, and the job has no stream to feed it, so
        // the caller gets no audio sink.
        audioSink.Reset();
      } else {
        CreateVideoOutput(videoSink, progress, format, path, settings, titleTable, subtitleSource);
      }
      break;
    }
    case L_OUTPUT_DPG:
    case L_OUTPUT_HLS:
      progress.ReportError(L"This output format cannot be written.");
      return FailOpen(videoSink, audioSink);
    case L_OUTPUT_GIF: {
      auto* gif = new (std::nothrow) LGifSink(format, path, settings.gifLoopTimes);
      videoSink.Attach(gif);
      // This format carries no sound, and so the job runs on with video alone. The same holds for
      // APNG below.
      audioSink.Reset();
      if (!videoSink.IsGood()) return FailOpen(videoSink, audioSink);
      return true;
    }
    case L_OUTPUT_APNG: {
      videoSink.Attach(new (std::nothrow) LApngSink(format, path));
      audioSink.Reset();
      if (!videoSink.IsGood()) return FailOpen(videoSink, audioSink);
      return true;
    }
    case L_OUTPUT_XVID: {
      wchar_t moniker[260] = {};
      CopyStringBoundedW(settings.xvidMoniker, moniker, 260);
      // A compressor named in the settings is taken as it is. Only an empty name starts the
      // search, which uses the same buffer, and if that finds nothing the generic path is used.
      if (moniker[0] || LVideoOutputSettings::FindXvidCompressor(moniker)) {
        told = !OpenDirectShowCompressorGraph(progress, path, moniker, format, withAudio ? 48000 : 0, withAudio ? 2 : 0,
                                              &videoSink, &audioSink);
      } else {
        OpenGeneric(videoSink, audioSink, progress, format, sampleRate, channels, path, settings, titleTable,
                    subtitleSource);
      }
      break;
    }
    default:
      // The check keeps values outside the enumeration from reaching the generic path as if they
      // were formats.
      if (id < 0 || id >= L_OUTPUT_FORMAT_COUNT) {
        progress.ReportError(L"No output format was chosen.");
        return FailOpen(videoSink, audioSink);
      }
      OpenGeneric(videoSink, audioSink, progress, format, sampleRate, channels, path, settings, titleTable,
                  subtitleSource);
      break;
  }
  if (videoSink.IsGood()) return true;
  // The status gives only a general reason, so it is shown only if no back end has spoken: told
  // covers the graph and Windows Media openers, progress.told whatever passed through the watch.
  if (!told && !progress.told) {
    wchar_t text[260];
    GetVideoSinkStatusMessage(videoSink->GetStatus(), text, 260);
    progress.ReportError(text);
  }
  audioSink.Reset();
  return false;
}

// ---- encoder components ----------------------------------------------------

bool CheckEncoderComponents(const LVideoOutputSettings& s, int32_t kind) {
  // Kind 0 asks about video and kind 1 about sound; any other kind gets no program check. AVI
  // types other than 0 go through DirectShow and need none of these programs.
  if (s.formatId == L_OUTPUT_AVI) {
    if (s.aviType != 0) return true;
    if (kind == 0) return s.aviFfmpegType != 2 || HasComponent(L"x264enc5");
    if (kind == 1) {
      if (s.aviFfmpegType == 2) return HasComponent(L"mp3el2");
      return IsFfmpegComponentInstalled() && (HasFfmpegEncoder(L_CODEC_MP3) || HasComponent(L"mp3el2"));
    }
    return true;
  }
  if (s.formatId == L_OUTPUT_WINDOWS_MEDIA || s.formatId == L_OUTPUT_NONE) return true;
  if (!IsFfmpegComponentInstalled()) return false;
  LCodecSettings codec;
  // Without a codec record no required program can be named, so nothing counts as missing.
  if (!s.GetCodecSettings(&codec)) return true;
  // H.264 depends on the x264enc5 program even with FFmpeg installed, while the audio programs
  // below are needed only where FFmpeg lacks the encoder.
  if (kind == 0) return codec.videoCodec != L_CODEC_H264 || HasComponent(L"x264enc5");
  if (kind == 1) {
    const wchar_t* program = AudioProgramOf(codec.audioCodec);
    return !program || HasFfmpegEncoder(codec.audioCodec) || HasComponent(program);
  }
  return true;
}

// Returns the number of programs the format uses, whether installed or not, and writes their names
// as consecutive null-terminated strings closed by an extra null. A null buffer or one below two
// units is left alone, so the count can be asked for by itself.
int32_t ListEncoderComponentsForFormat(const LVideoOutputSettings& s, uint32_t flags, wchar_t* names, size_t units) {
  const wchar_t* list[4];
  int32_t n = 0;
  LCodecSettings codec;
  const bool record = s.GetCodecSettings(&codec);
  if (s.formatId == L_OUTPUT_AVI) {
    if (s.aviType == 0) {
      if ((flags & L_ENCODER_COMPONENTS_VIDEO) && s.aviFfmpegType == 2) list[n++] = L"x264enc5";
      if (flags & L_ENCODER_COMPONENTS_AUDIO) list[n++] = L"mp3el2";
    }
  } else if (s.formatId != L_OUTPUT_NONE && record) {
    if ((flags & L_ENCODER_COMPONENTS_VIDEO) && codec.videoCodec == L_CODEC_H264) list[n++] = L"x264enc5";
    if (flags & L_ENCODER_COMPONENTS_AUDIO)
      if (const wchar_t* program = AudioProgramOf(codec.audioCodec)) list[n++] = program;
  }
  if (names && units >= 2) {
    size_t at = 0;
    for (int32_t i = 0; i < n; ++i) {
      const size_t len = wcslen(list[i]);
      // Room is needed for the name, its null and the closing null. For x264enc5 and mp3el2 that
      // is 9 + 7 + 1 = 17 units; with 16 the second name is left out, yet the result is still 2.
      if (at + len + 2 > units) break;
      wmemcpy(names + at, list[i], len + 1);
      at += len + 1;
    }
    names[at] = 0;
  }
  return n;
}

// Obtains what the flags ask for and returns 0 when everything needed is there, 1 when the user
// had cancelled at a check, and 2 when something could not be had. Missing settings and
// L_OUTPUT_NONE need nothing and give 0.
int32_t GetEncoderComponentsForFormat(const LEncoderComponentRequest& request, LCancelCheck& cancel) {
  if (cancel.IsCancelled()) return 1;
  if (!request.settings || request.settings->formatId == L_OUTPUT_NONE) return 0;
  const LVideoOutputSettings& s = *request.settings;
  const uint32_t flags = request.flags;
  if (s.formatId != L_OUTPUT_AVI) {
    if ((flags & L_ENCODER_COMPONENTS_FFMPEG) && !EnsureFfmpegComponent(cancel)) return 2;
    if (cancel.IsCancelled()) return 1;
    LCodecSettings codec;
    if (!s.GetCodecSettings(&codec)) return 2;
    if ((flags & L_ENCODER_COMPONENTS_VIDEO) && codec.videoCodec == L_CODEC_H264 &&
        !ObtainComponent(cancel, L"x264enc5"))
      return 2;
    if (flags & L_ENCODER_COMPONENTS_AUDIO) {
      const wchar_t* program = AudioProgramOf(codec.audioCodec);
      if (!program) return 0;
      // AAC is satisfied only by its program here, even if FFmpeg has an encoder for it. For the
      // other codecs FFmpeg's encoder is enough and nothing is fetched.
      if (codec.audioCodec == L_CODEC_AAC) {
        if (HasComponent(program)) return 0;
      } else if (HasFfmpegEncoder(codec.audioCodec)) {
        return 0;
      }
      return ObtainComponent(cancel, program) ? 0 : 2;
    }
    return 0;
  }
  if (s.aviType == 0) {
    if (s.aviFfmpegType == 2) {
      if ((flags & L_ENCODER_COMPONENTS_VIDEO) && !ObtainComponent(cancel, L"x264enc5")) return 2;
    } else if (flags & L_ENCODER_COMPONENTS_AUDIO) {
      if (!EnsureFfmpegComponent(cancel)) return 2;
      // FFmpeg's own MP3 encoder makes the program unnecessary. Without it, control goes on to the
      // mp3el2 request below, which AVI with aviFfmpegType 2 reaches directly.
      if (HasFfmpegEncoder(L_CODEC_MP3)) return 0;
    }
    if ((flags & L_ENCODER_COMPONENTS_AUDIO) && !ObtainComponent(cancel, L"mp3el2")) return 2;
  }
  return 0;
}

// ---- the audio -------------------------------------------------------------

void AdaptAudioStream(LSampleStreamRef& stream, const LSampleSinkRef& sink, bool ffmpeg) {
  // A missing or refused sink leaves the stream unchanged, since there is no target format to
  // convert to.
  if (!sink.Get() || (sink->Status() & 1) || stream.IsBad()) return;
  if (stream->Rate() != sink->Rate()) stream = LResampleEffect(sink->Rate(), false).CreateStream(stream);
  if (!stream.IsBad() && stream->Channels() != sink->Channels()) {
    // Layout indexes are looked up only with FFmpeg present. The -1 otherwise sends the stream to
    // the plain channel map, which needs nothing but the sink's count.
    const int32_t from = ffmpeg ? GetChannelLayoutIndex(stream->Channels()) : -1;
    const int32_t to = ffmpeg ? GetChannelLayoutIndex(sink->Channels()) : -1;
    // Counts without a known layout still have to reach the sink's count.
    if (from >= 0 && to >= 0 && from != to)
      stream = CreateChannelMixStream(stream, from, to);
    else
      stream = LChannelMapEffect(uint8_t(sink->Channels())).CreateStream(stream);
  }
  // The limiter must be last, because resampling and mixing channels can both raise peaks above
  // the level of the input.
  stream = LLimiterEffect(L_PEAK_16_BIT).CreateStream(stream);
}

// ---- the job ---------------------------------------------------------------

bool LEncodeJob::OpenOutput(LCancelCheck& progress, const wchar_t* path, const LVideoOutputSettings& settings,
                            const LDvdTitleSet* titleTable, LSubtitleSource* subtitleSource, bool allowVariableRate) {
  if (audioStream.IsBad())
    return FitFramesToOutput(*this, progress, path, settings, 0, 0, titleTable, subtitleSource, allowVariableRate);
  const int32_t rate = audioStream->Rate();
  const int32_t channels = audioStream->Channels();
  if (!FitFramesToOutput(*this, progress, path, settings, rate, channels, titleTable, subtitleSource,
                         allowVariableRate))
    return false;
  // The output may have opened without taking sound, as with GIF. That still counts as success,
  // and the stream is left unconverted.
  if (audioSink->Status() & 1) return true;
  AdaptAudioStream(audioStream, audioSink, IsFfmpegComponentInstalled());
  return true;
}
