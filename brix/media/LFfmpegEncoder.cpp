/*
 * Turns output settings, video frames and float samples into a media file, or into DVD VOB parts,
 * through FFmpeg. The calls go in order: Open, the video stream, the audio stream, Start, then
 * frames and samples, and last Finish, which drains the encoders, writes the trailer and frees
 * what was made. Sound goes either to a library encoder on the caller's thread or to an encoder
 * program whose output a worker thread reads. Both ways end in WritePacket, where one lock guards
 * the muxer and the first failure stops later packets. DVD output is gathered in memory and
 * written out in whole packs.
 */
#include "media/LFfmpegEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "LFfmpegCalls.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LString.h"
#include "media/LDvdProgramStream.h"
#include "media/LEncoderProgram.h"
#include "media/LMediaFormat.h"
#include "media/LVideoOutputSettings.h"

namespace {

// The encoder programs through the interface the worker thread drives.
class LProgramPort : public LAudioProgramPort {
 public:
  explicit LProgramPort(LEncoderProgram* program) : program_(program) {}
  // The port owns the program, so once a port has been made nobody else may delete the program.
  ~LProgramPort() override { delete program_; }
  int32_t FrameSamples() override { return program_->FrameSamples(); }
  // The length is found by fetching the config into a scratch buffer of 64 bytes; the bytes
  // themselves are taken later through GetPrivateData.
  uint16_t PrivateDataLength() override {
    uint8_t config[64];
    return uint16_t(program_->GetCodecConfig(config, sizeof config));
  }
  uint32_t GetPrivateData(uint8_t* out, uint32_t capacity) override { return program_->GetCodecConfig(out, capacity); }
  // This makes EncodeAudioFrame turn the floats into packed 16-bit samples before they reach
  // WriteSamples.
  int32_t SampleFormat() override { return AV_SAMPLE_FMT_S16; }
  bool WriteSamples(const void* data, uint32_t bytes) override { return program_->WriteInput(data, bytes); }
  void CloseInput() override { program_->CloseInput(); }
  uint32_t ReadOutput(uint8_t* buffer, uint32_t capacity) override { return program_->ReadFrameWait(buffer, capacity); }
  bool IsFinished() override { return program_->Failed(); }
  bool HasFailed() override { return program_->Failed(); }
  const wchar_t* GetError() override { return program_->GetError(); }

 private:
  LEncoderProgram* program_;
};

// The programs of the codecs: "aacenc3" (raw frames and the
// AudioSpecificConfig when the container keeps global headers, ADTS
// otherwise), "mp3el2", "amrenc2" (the rate in bit/s).
LAudioProgramPort* StartFfmpegEncoderProgram(int32_t codec, int32_t rate, int32_t channels, int32_t kbps, bool globalHeader) {
  // Starts as true, so a starter that leaves the flag untouched counts as failed.
  bool failed = true;
  LEncoderProgram* program = nullptr;
  if (codec == L_CODEC_AAC)
    program = StartAacEncoder(rate, channels, kbps, globalHeader, &failed);
  else if (codec == L_CODEC_MP3)
    program = StartMp3Encoder(rate, channels, kbps, &failed);
  else if (codec == L_CODEC_AMR_NB)
    program = StartAmrEncoder(kbps, &failed);
  if (program && !failed) return new (std::nothrow) LProgramPort(program);
  // No port took this program over, so it is deleted here; for a codec without a program the
  // pointer is null and the delete does nothing.
  delete program;
  return nullptr;
}

LFfmpegAudioProgramStarter g_programStarter = nullptr;

// An unlisted format gives AV_PIX_FMT_NONE. OpenVideoCodec then keeps the codec's own format,
// while EncodeFrame fails the encode on it.
AVPixelFormat PixelFormatOf(int format) {
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32: return AV_PIX_FMT_BGRA;
    case L_PIXEL_FORMAT_BGR24: return AV_PIX_FMT_BGR24;
    case L_PIXEL_FORMAT_RGBA32: return AV_PIX_FMT_RGBA;
    case L_PIXEL_FORMAT_RGB24: return AV_PIX_FMT_RGB24;
    case L_PIXEL_FORMAT_YUY2: return AV_PIX_FMT_YUYV422;
    case L_PIXEL_FORMAT_I420: return AV_PIX_FMT_YUV420P;
    case L_PIXEL_FORMAT_I420_FULL: return AV_PIX_FMT_YUVJ420P;
    case L_PIXEL_FORMAT_NV12: return AV_PIX_FMT_NV12;
    default: return AV_PIX_FMT_NONE;
  }
}

// A null list answers false, and so does AV_PIX_FMT_NONE itself, because the loop ends at that
// entry before comparing it.
bool Supports(const AVPixelFormat* list, AVPixelFormat format) {
  for (; list && *list != AV_PIX_FMT_NONE; ++list)
    if (*list == format) return true;
  return false;
}

// The result is a multiple of step but at least one step: 1079 with step 16 gives 1072, while 5 or
// 0 with step 16 gives 16.
int RoundDown(int value, int step) { return std::max(step, value / step * step); }

// AMV carries a whole block of its 22,050 Hz sound with each picture, so its
// muxer takes only the whole rates that divide 22,050; the nearest of them
// (the format's default of 16 becomes 15).
const AVRational kAmvRates[] = {{10, 1}, {14, 1}, {15, 1}, {18, 1}, {21, 1}, {25, 1}, {30, 1}, {0, 0}};

// The MPEG frame-rate table rule: the exact rate when the codec lists it,
// else the nearest one.
AVRational NearestRate(const AVRational* rates, AVRational wanted) {
  // A codec that publishes no list gets the wanted rate unchanged.
  if (!rates) return wanted;
  const double w = av_q2d(wanted);
  AVRational best = rates[0];
  double bestDistance = 1e300;
  for (; rates->num; ++rates) {
    // Cross-multiplying in 64 bits compares the fractions without rounding, so 60/2 matches a
    // listed 30/1 because both products are 60.
    if (int64_t(rates->num) * wanted.den == int64_t(wanted.num) * rates->den) return *rates;
    const double d = std::fabs(av_q2d(*rates) - w);
    // The strict comparison keeps the earlier entry on a tie: 12 wanted from the AMV rates lies 2
    // away from both 10 and 14, and 10 is kept.
    if (d < bestDistance) {
      bestDistance = d;
      best = *rates;
    }
  }
  return best;
}

// The list ends with a 0 entry. With 48000, 44100 and 32000 listed, a wanted 22050 gives 32000; a
// null list gives the wanted rate back.
int NearestSampleRate(const int* rates, int wanted) {
  if (!rates) return wanted;
  int best = rates[0];
  for (; *rates; ++rates)
    if (std::abs(*rates - wanted) < std::abs(best - wanted)) best = *rates;
  return best;
}

}  // namespace

// OpenAudioCodec reads this when the audio stream is added, so it has to be set before then. Null
// brings the built-in programs back.
void SetFfmpegAudioProgramStarter(LFfmpegAudioProgramStarter starter) { g_programStarter = starter; }

// Returns false for what this encoder does not take: an AVI with a nonzero aviType, a DivX or Xvid
// profile that is not found, or a format with no case here. The settings start from their defaults
// on each call, so fields a case does not set keep the default, and after false they may be partly
// filled.
bool FfmpegEncoderSettingsFromOutput(const LVideoOutputSettings& o, LFfmpegEncoderSettings* s) {
  *s = LFfmpegEncoderSettings();
  s->formatId = o.formatId;
  s->keyframeInterval = o.keyframeInterval;
  // A quality group: the codec's own quality value, else the index through
  // the codec's bit-rate table, else the bit rates.
  auto videoQuality = [&](int32_t codec, const LQualityGroup& group, int32_t average, int32_t maximum) {
    s->videoCodec = codec;
    if (group.useQualityScale) {
      const int32_t value = LVideoOutputSettings::GetQualityValue(group.qualityIndex, codec);
      if (value >= 0) {
        s->qualityMode = 1;
        s->qualityValue = value;
      }
      // VP8 keeps the preset beside its quality value because OpenVideoCodec still takes the bit
      // rate from the preset's maximum in quality mode.
      if (value < 0 || codec == L_CODEC_VP8) s->presetIndex = group.qualityIndex;
    } else {
      s->videoAverageKbps = average;
      s->videoMaximumKbps = maximum;
    }
  };
  switch (o.formatId) {
    case L_OUTPUT_MP4:
    case L_OUTPUT_MOV:
    case L_OUTPUT_FLV:
    case L_OUTPUT_SWF:
    case L_OUTPUT_RM:
    case L_OUTPUT_MKV:
    case L_OUTPUT_OGG:
    case L_OUTPUT_WEBM:
    case L_OUTPUT_M4V: {
      videoQuality(o.videoCodec, o.video, o.video.bitrateKbps, o.maxVideoBitrateKbps);
      s->audioCodec = o.audioCodec;
      if (o.audio.useQualityScale) {
        // Quality mode still needs a bit rate for the codecs that take no quality value. Index 2
        // gives 160 kbit/s; the clamp turns -1 into 64 and 7 into 320.
        static const int32_t kKbps[5] = {64, 128, 160, 192, 320};
        s->audioQualityValue = LVideoOutputSettings::GetQualityValue(o.audio.qualityIndex, o.audioCodec);
        s->audioKbps = kKbps[std::min(4, std::max(0, o.audio.qualityIndex))];
      } else {
        s->audioKbps = o.audio.bitrateKbps;
      }
      // Without keepChannels the count is forced up or down to o.channels. The cap below applies
      // in both cases and can only lower the count, so mono stays mono when the channels are kept.
      if (!o.keepChannels) s->audioChannels = o.channels;
      s->channelCap = o.channels;
      if (o.formatId == L_OUTPUT_MP4 || o.formatId == L_OUTPUT_M4V) {
        const bool m4v = o.formatId == L_OUTPUT_M4V;
        s->psp = m4v ? o.m4vPspMuxer : o.mp4PspMuxer;
        s->ipod = m4v ? o.m4vIpodMuxer : o.mp4IpodMuxer;
        // The PSP choice is tested first and wins when both are set; Open picks the muxer name in
        // the same order, so size and container agree.
        if (s->psp) {
          s->fixedWidth = 480;
          s->fixedHeight = 272;
          if (o.videoCodec != L_CODEC_H264) s->audioSampleRate = 24000;
        } else if (s->ipod) {
          s->fixedWidth = 320;
          s->fixedHeight = 240;
          s->fixedFps = 30000.0 / 1001.0;
        }
      }
      if (o.formatId == L_OUTPUT_FLV && o.videoCodec == L_CODEC_H264) s->audioSampleRate = 48000;
      return true;
    }
    case L_OUTPUT_AVI: {
      if (o.aviType != 0) return false;
      const int32_t codec = o.aviFfmpegType == 1   ? L_CODEC_HUFFYUV
                            : o.aviFfmpegType == 2 ? L_CODEC_H264
                                                   : L_CODEC_MPEG4;
      // HuffYUV has no group of its own here and reads the MPEG-4 one.
      const LQualityGroup& group = codec == L_CODEC_H264 ? o.aviH264 : o.aviMpeg4;
      // The peak is twice the average, so a setting of 1500 kbit/s may rise to 3000.
      videoQuality(codec, group, group.bitrateKbps, group.bitrateKbps * 2);
      s->audioCodec = L_CODEC_MP3;
      s->audioKbps = o.aviAudioBitrateKbps;
      s->audioSampleRate = o.aviSampleRate;
      s->audioChannels = o.aviChannels;
      return true;
    }
    case L_OUTPUT_MPEG:
      s->videoCodec = o.mpgVideoCodec;
      s->videoAverageKbps = o.mpgAverageKbps;
      s->videoMaximumKbps = o.mpgMaximumKbps;
      s->audioCodec = L_CODEC_MP2;
      s->audioKbps = o.mpgAudioKbps;
      s->audioSampleRate = o.mpgSampleRate;
      s->audioChannels = 2;
      return true;
    case L_OUTPUT_3GP:
      if (o.gp3VideoCodec == L_CODEC_MPEG4) {
        videoQuality(L_CODEC_MPEG4, o.gp3Mpeg4, o.gp3Mpeg4.bitrateKbps, o.gp3Mpeg4.bitrateKbps * 2);
      } else {
        s->videoCodec = o.gp3VideoCodec;
        if (o.gp3CustomBitrate) {
          s->videoAverageKbps = o.gp3AverageKbps;
          s->videoMaximumKbps = o.gp3MaximumKbps;
        } else {
          // Only the preset index is stored. OpenVideoCodec looks the bit rates up later, when the
          // final frame size and rate are known.
          s->presetIndex = 3;
        }
        s->fixedWidth = o.gp3Width;
        s->fixedHeight = o.gp3Height;
      }
      s->audioCodec = o.gp3SoundCodec;
      s->audioKbps = o.gp3AudioBitrate;
      return true;
    case L_OUTPUT_VOB:
      s->videoCodec = o.vobVideoCodec;
      s->videoAverageKbps = o.vobAverageKbps;
      s->videoMaximumKbps = o.vobMaximumKbps;
      s->audioCodec = L_CODEC_AC3;
      // Lower settings are raised to 96 kbit/s, so 64 becomes 96.
      s->audioKbps = std::max(o.vobAudioKbps, 96);
      s->audioSampleRate = 48000;
      s->audioChannels = 2;
      s->dvd = true;
      s->pal = o.vobPal;
      s->twoPass = o.vobTwoPass;
      s->wide = o.vobWideScreen;
      s->interlaced = o.vobInterlaced;
      // Zero or less becomes 1, which NameVobPart prints as VTS_01.
      s->vobNumber = o.vobNumber > 0 ? o.vobNumber : 1;
      return true;
    case L_OUTPUT_DV:
      // No bit rate or size is given for DV: OpenVideoCodec derives the size, frame rate and pixel
      // format from the PAL choice.
      s->videoCodec = L_CODEC_DVVIDEO;
      s->audioCodec = L_CODEC_PCM_S16LE;
      s->audioSampleRate = 48000;
      s->audioChannels = 2;
      s->pal = o.dvPal;
      s->wide = o.dvWideScreen;
      return true;
    case L_OUTPUT_M2TS:
      s->videoCodec = o.m2tsVideoCodec;
      s->audioCodec = o.m2tsAudioCodec;
      s->audioSampleRate = 48000;
      s->audioChannels = 2;
      s->videoAverageKbps = o.m2ts.bitrateKbps;
      s->videoMaximumKbps = o.m2ts.bitrateKbps * 2;
      return true;
    case L_OUTPUT_DIVX:
    case L_OUTPUT_XVID: {
      const bool divx = o.formatId == L_OUTPUT_DIVX;
      const LMpeg4Profile* profile = divx ? GetDivxProfile(o.divxProfile) : GetXvidProfile(o.xvidProfile);
      if (!profile) return false;
      s->videoCodec = L_CODEC_MPEG4;
      s->videoAverageKbps = profile->bitrateKbps;
      s->videoMaximumKbps = profile->maxBitrateKbps;
      // This replaces the buffer that OpenVideoCodec would otherwise derive from the average rate,
      // and there it also limits the bit rate.
      s->profileBufferKbit = profile->bufferKbit;
      s->audioCodec = L_CODEC_AC3;
      s->audioKbps = divx ? o.divxAudioBitrateKbps : o.xvidAudioBitrateKbps;
      return true;
    }
    case L_OUTPUT_AMV:
      s->videoCodec = L_CODEC_AMV;
      s->qualityMode = 1;
      s->qualityValue = 4;
      s->audioCodec = L_CODEC_ADPCM_IMA_AMV;
      s->audioSampleRate = 22050;
      s->audioChannels = 1;
      s->audioKbps = 64;
      s->fixedWidth = o.amvWidth;
      s->fixedHeight = o.amvHeight;
      // The rate decides more than the picture timing: OpenAudioCodec sizes each sound block from
      // the rate the video codec was opened with.
      s->fixedFps = o.amvFrameRate;
      return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// The encoder-program worker thread.

LEncoderProgramThread::LEncoderProgramThread(LAudioProgramPort* program, LFfmpegEncoder* encoder)
    : LThread(L"aenc"),
      program_(program),
      encoder_(encoder) {}

// Closing the input lets the program end its output, waiting for Run keeps program_ alive while
// the thread still reads from it, and only then is it deleted. Waiting before the close could
// block for ever.
LEncoderProgramThread::~LEncoderProgramThread() {
  CloseInput();
  // Every byte the program still writes reaches the file before the thread
  // ends: no time limit.
  while (IsRunning() && !Stop(INFINITE)) {
  }
  delete program_;
}

// Finish calls this and then deletes the thread object, whose destructor calls it again, so the
// flag makes the second call do nothing.
void LEncoderProgramThread::CloseInput() {
  if (inputClosed_) return;
  inputClosed_ = true;
  program_->CloseInput();
}

// Moves the program's output to the muxer. Each read becomes one packet, and WriteProgramPacket
// gives each packet the time of one audio frame, so a read has to return one frame for the times
// to be right.
void LEncoderProgramThread::Run() {
  uint8_t* buffer = new (std::nothrow) uint8_t[65536];
  if (!buffer) return;
  bool written = true;
  for (;;) {
    const uint32_t n = program_->ReadOutput(buffer, 65536);
    // Zero stands for a normal end as well as for a program that broke off; HasFailed tells the
    // two apart after the loop.
    if (n == 0) break;
    // A refused packet has failed the encode: nothing more is read or
    // written (the program still ends when its input is closed).
    written = !encoder_ || encoder_->WriteProgramPacket(buffer, n);
    if (!written) break;
  }
  delete[] buffer;
  // An output that ended because the program failed is not the whole sound.
  if (written && encoder_ && program_->HasFailed()) encoder_->FailProgram(program_->GetError());
}

// ---------------------------------------------------------------------------

LFfmpegEncoder::LFfmpegEncoder(const LFfmpegEncoderSettings& settings) : settings_(settings) {
  InitializeCriticalSection(&writeLock_);
}

// An encoder dropped without Finish is still ended and freed here, and after an earlier Finish the
// call only reports. The lock goes last because Finish and the worker thread it waits for both use
// it.
LFfmpegEncoder::~LFfmpegEncoder() {
  Finish();
  DeleteCriticalSection(&writeLock_);
}

// The worker thread fails the encoder too: the reason is kept under the
// write lock, and the flag set after it, so that a reader who sees the flag
// sees the whole first reason.
bool LFfmpegEncoder::Fail(const wchar_t* text) {
  // WritePacket calls Fail while it already holds this lock, which works because a critical
  // section can be entered again by the thread that owns it.
  EnterCriticalSection(&writeLock_);
  if (!failed_.load()) {
    wcsncpy(error_, text, 259);
    // wcsncpy writes no terminator when the text has 259 characters or more.
    error_[259] = 0;
    failed_.store(true);
  }
  LeaveCriticalSection(&writeLock_);
  // The constant false lets a caller record the reason and return in one statement.
  return false;
}

// Called from the worker thread. A null or empty reason is replaced, so that the failure is not
// left without a text.
void LFfmpegEncoder::FailProgram(const wchar_t* reason) {
  Fail(reason && reason[0] ? reason : L"The audio encoder program failed: the sound is not complete.");
}

// The empty name before Open and after Finish matches none of the container tests, so callers need
// no null check.
const char* LFfmpegEncoder::ContainerName() const { return format_ && format_->oformat ? format_->oformat->name : ""; }

int32_t LFfmpegEncoder::AudioRate() const { return audioContext_ ? audioContext_->sample_rate : 44100; }
int32_t LFfmpegEncoder::AudioChannels() const { return audioContext_ ? audioContext_->ch_layout.nb_channels : 1; }

// Chooses the muxer: by name for PSP, iPod, MPEG-2 and MPEG-1, otherwise from the file name's
// extension. The output file itself is not opened until Start. A second call is refused while a
// format is held.
bool LFfmpegEncoder::Open(const wchar_t* path) {
  if (format_) return false;
  const LFfCalls* calls = GetFfCalls();
  if (!calls) return Fail(L"The video component could not be loaded.");
  wcsncpy(path_, path, MAX_PATH - 1);
  // A UTF-16 unit needs at most three bytes in UTF-8; a surrogate pair needs four bytes for its
  // two units.
  char utf8[MAX_PATH * 3];
  WideToUtf8N(sizeof utf8, utf8, path);
  const char* name = nullptr;
  const int32_t video = settings_.videoCodec;
  if (settings_.psp)
    name = "psp";
  else if (settings_.ipod)
    name = "ipod";
  else if (video == L_CODEC_MPEG2)
    name = "dvd";
  else if (video == L_CODEC_MPEG1)
    name = "mpeg";
  const char* file = utf8;
  // The name only makes FFmpeg pick the AVI muxer whatever extension the user chose; Start still
  // opens path_.
  if (!name && (settings_.formatId == L_FF_FORMAT_DIVX || settings_.formatId == L_FF_FORMAT_XVID)) file = "out.avi";
  if (calls->avformat_alloc_output_context2(&format_, nullptr, name, file) < 0 || !format_)
    return Fail(L"The output format is not known to the video component.");
  // Missing presentation times are made up; writes do not block.
  format_->flags |= AVFMT_FLAG_GENPTS | AVFMT_FLAG_NONBLOCK;
  return true;
}

// The steps depend on each other: size and aspect first, then the rate, then the bit rates,
// because the preset lookup needs the final size and rate and the buffer is checked against the
// bits of one frame. All of it has to be set before the codec is opened, and the stream's
// parameters are copied from the opened context afterwards.
bool LFfmpegEncoder::OpenVideoCodec(const LVideoFormat& input) {
  const LFfCalls* calls = GetFfCalls();
  const int32_t id = settings_.videoCodec;
  const AVCodec* codec = FfFindEncoder(id);
  if (!codec) return Fail(L"The video component has no encoder for the video codec.");
  const char* container = ContainerName();
  const bool dvd = settings_.dvd;
  const bool divx = settings_.formatId == L_FF_FORMAT_DIVX || settings_.formatId == L_FF_FORMAT_XVID;
  // A source that gives no frame rate counts as 30.
  double fps = input.frameRate > 0 ? input.frameRate : 30.0;
  videoStream_ = calls->avformat_new_stream(format_, nullptr);
  videoContext_ = videoStream_ ? calls->avcodec_alloc_context3(codec) : nullptr;
  if (!videoContext_) return Fail(L"The video stream could not be made.");
  AVCodecContext* c = videoContext_;
  c->thread_count = ChooseCodecThreadCount(id);
  if (divx) c->profile = FF_PROFILE_MPEG4_ADVANCED_SIMPLE;

  int width = input.frameFormat.width;
  int height = input.frameFormat.height;
  AVRational aspect = {input.frameFormat.aspectNumerator, input.frameFormat.aspectDenominator};
  // Both sides have to be set; one alone leaves the source size as it is.
  if (settings_.fixedWidth > 0 && settings_.fixedHeight > 0) {
    width = settings_.fixedWidth;
    height = settings_.fixedHeight;
  }
  if (settings_.fixedFps > 0) fps = settings_.fixedFps;
  AVRational forcedRate = {0, 0};
  // DVD and DV override the source size and any fixed size: 720 by 576 at 25 for PAL, 720 by 480
  // at 30000/1001 otherwise. The picture's shape is then carried by the pixel aspect alone, 16:9
  // or 4:3.
  if (dvd || id == L_CODEC_DVVIDEO) {
    width = 720;
    height = settings_.pal ? 576 : 480;
    forcedRate = settings_.pal ? AVRational{25, 1} : AVRational{30000, 1001};
    LRational par = SampleAspectForDisplay(width, height, settings_.wide ? 16 : 4, settings_.wide ? 9 : 3);
    aspect = {par.num, par.den};
  }
  if (id == L_CODEC_FLV1 && fps > 255) fps = 255;
  if (!strcmp(container, "flv") || !strcmp(container, "avi") || !strcmp(container, "amv")) {
    // These containers are given square pixels, so the width takes up the aspect: 720 wide at
    // 16:15 becomes 768. The height stays.
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) width = width * aspect.num / aspect.den;
    aspect = {1, 1};
  }
  // The PSP settings carry no fixedFps, so its rate is forced here; for iPod this gives the exact
  // fraction instead of the double.
  if (settings_.psp || settings_.ipod) {
    forcedRate = {30000, 1001};
    aspect = {1, 1};
  }
  if (!strcmp(container, "rm")) {
    width = RoundDown(width, 4);
    height = RoundDown(height, 4);
    aspect = {1, 1};
  }
  // Rounding comes after the aspect step, which can give odd widths: 853 becomes 852 for H.264.
  // Pictures with halved colour planes need even sides.
  if (id == L_CODEC_MPEG2 && !dvd) {
    width = RoundDown(width, 16);
    height = RoundDown(height, 2);
  } else if (id == L_CODEC_MPEG4 || id == L_CODEC_H264 || id == L_CODEC_MPEG1 || id == L_CODEC_FLV1 ||
             id == L_CODEC_H263) {
    width = RoundDown(width, 2);
    height = RoundDown(height, 2);
  } else if (id == L_CODEC_HUFFYUV || id == L_CODEC_AMV) {
    width = RoundDown(width, id == L_CODEC_AMV ? 16 : 2);
    if (id == L_CODEC_AMV) height = RoundDown(height, 16);
  }
  // RoundDown gives at least one step, so this catches the codecs that were not rounded above,
  // such as VP8.
  if (width <= 0 || height <= 0) return Fail(L"The video frame size is not usable.");
  c->width = width;
  c->height = height;
  // Both parts have to lie in 1 to 255. A fraction outside that is not reduced but replaced with
  // square pixels, so even 320:300 becomes 1:1.
  c->sample_aspect_ratio = (aspect.num > 0 && aspect.num <= 255 && aspect.den > 0 && aspect.den <= 255)
                               ? aspect
                               : AVRational{1, 1};
  // Such containers store the codec's headers once, outside the packets. The encoder has to know
  // this before it is opened, since it makes them then.
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  // Time base: 1/fps with a bounded denominator, then the codec's rate table.
  AVRational rate = forcedRate.num ? forcedRate : FfD2Q(fps, id == L_CODEC_MPEG4 ? 65535 : 1001000);
  if (rate.num <= 0 || rate.den <= 0) rate = {30, 1};
  // AMV uses the table above instead of the codec's own list, as the limit comes from its muxer.
  rate = NearestRate(id == L_CODEC_AMV ? kAmvRates : codec->supported_framerates, rate);
  // One tick is one frame, so the times EncodeFrame computes are frame numbers: at 30000/1001 a
  // tick lasts 1001/30000 of a second.
  c->time_base = {rate.den, rate.num};
  c->framerate = rate;

  // Pixel format.
  const AVPixelFormat frameFormat = PixelFormatOf(input.frameFormat.format);
  c->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
  // Taking the source's own format, where the codec lists it, spares a change of pixel format in
  // the scaler. MPEG-2 keeps its first listed format, and DV is settled on the next line by the
  // PAL choice.
  if (id != L_CODEC_DVVIDEO && id != L_CODEC_MPEG2 && Supports(codec->pix_fmts, frameFormat)) c->pix_fmt = frameFormat;
  if (id == L_CODEC_DVVIDEO) c->pix_fmt = settings_.pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;

  // Rates.
  int32_t average = settings_.videoAverageKbps;
  int32_t maximum = settings_.videoMaximumKbps;
  // A preset replaces the bit rates that came with the settings.
  if (settings_.presetIndex >= 0)
    LVideoOutputSettings::GetPresetBitrates(id, width, height, settings_.presetIndex, av_q2d(rate), &average, &maximum);
  if (settings_.qualityMode == 1 && id != L_CODEC_VP8 && id != L_CODEC_VP9) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // FFmpeg counts this field in lambda units of 118 per quality step, so a value of 4 becomes
    // 472.
    c->global_quality = settings_.qualityValue * FF_QP2LAMBDA;
  } else if (settings_.qualityMode == 1) {
    // VP8 and VP9 get their quality through the crf option set below, with the whole quantizer
    // range left open. A bit rate of 0 lets the quality alone decide for VP9, while for VP8 the
    // bit rate stays as an upper limit.
    c->qmin = 0;
    c->qmax = 63;
    c->bit_rate = id == L_CODEC_VP9 ? 0 : int64_t(maximum) * 1000;
  } else if (average > 0) {
    const double perFrame = double(average) * 1000.0 / av_q2d(rate);
    c->bit_rate = int64_t(average) * 1000;
    c->rc_min_rate = 0;
    // A maximum below the average cannot serve as a peak and is replaced: an average of 2000 with
    // a maximum of 0 gives 4000.
    if (maximum < average) maximum = average * 2;
    c->rc_max_rate = int64_t(maximum) * 1000;
    // Without a profile the buffer holds 0.7 seconds of the average rate, about 700,000 bits at
    // 1000 kbit/s.
    c->rc_buffer_size = settings_.profileBufferKbit > 0 ? settings_.profileBufferKbit * 1000
                                                        : int(double(c->bit_rate) * 0.7);
    if (divx) {
      // For DivX and Xvid the buffer is the fixed limit and the rate gives way: 100,000 bits at 25
      // frames per second cap the rate at 2,500,000 bit/s, so that an average frame fits the
      // buffer.
      const double cap = double(c->rc_buffer_size) * av_q2d(rate);
      if (double(c->bit_rate) > cap) c->bit_rate = int64_t(cap);
    } else if (c->rc_buffer_size < perFrame) {
      // Elsewhere the rate stays and the buffer grows to hold one average frame: 1000 kbit/s at 1
      // frame per second needs 1,000,000 bits, more than the 700,000 that 0.7 seconds give.
      c->rc_buffer_size = int(perFrame);
    }
    c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
    c->bit_rate_tolerance = int(std::max<double>(double(c->rc_max_rate), perFrame));
    if (id == L_CODEC_HUFFYUV) c->rc_buffer_size = width * height * 4;
  }
  if (dvd) {
    // Replaces the buffer worked out above with a fixed 1,835,008 bits; the starting level has to
    // be computed again to stay at three quarters.
    c->rc_buffer_size = 0x1C0000;
    c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
    // WriteVobPacks cuts the muxer's output every 2048 bytes and looks for a pack header there, so
    // the muxer has to make packs of just this size.
    format_->packet_size = 2048;
    calls->av_opt_set_int(format_, "muxrate", 10080000, AV_OPT_SEARCH_CHILDREN);
    if (settings_.interlaced) c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
  }

  // Group of pictures.
  if (dvd)
    c->gop_size = settings_.pal ? 15 : 18;
  else if (id == 6 || id == L_CODEC_RV20)
    c->gop_size = 1;
  else if (id == L_CODEC_MPEG4)
    c->gop_size = 300;
  else
    c->gop_size = 12;
  // DVD ignores the setting: its 15 frames at 25 and 18 frames at 30000/1001 both last about 0.6
  // seconds.
  if (settings_.keyframeInterval > 0 && !dvd) c->gop_size = settings_.keyframeInterval;
  if (id == L_CODEC_MPEG2) c->max_b_frames = 2;
  if (id == L_CODEC_MPEG1) c->mb_decision = 2;

  AVDictionary* options = nullptr;
  if (id == L_CODEC_VP8 || id == L_CODEC_VP9) {
    char crf[16];
    snprintf(crf, sizeof crf, "%d", settings_.qualityValue);
    calls->av_dict_set(&options, "quality", "good", 0);
    calls->av_dict_set(&options, "cpu-used", "1", 0);
    calls->av_dict_set(&options, "crf", crf, 0);
  }
  const int opened = FfOpenCodec(c, codec, &options);
  // Freed before the result is looked at, so that success and failure both release what the codec
  // left in the dictionary.
  calls->av_dict_free(&options);
  if (opened < 0) {
    calls->avcodec_free_context(&videoContext_);
    videoContext_ = nullptr;
    return Fail(L"The video encoder could not be opened with these settings.");
  }
  if (calls->avcodec_parameters_from_context(videoStream_->codecpar, c) < 0)
    return Fail(L"The video stream could not be made.");
  // The rate-control buffer and rates travel to the muxer as side data
  // (program streams size their buffers from them).
  for (int i = 0; i < c->nb_coded_side_data; ++i) {
    const AVPacketSideData& data = c->coded_side_data[i];
    // The stream needs memory of its own, since the codec context frees its side data with itself.
    // If the allocation fails, that entry is left out and the encode goes on.
    uint8_t* copy = calls->av_stream_new_side_data(videoStream_, data.type, data.size);
    if (copy) std::memcpy(copy, data.data, data.size);
  }
  // This is only a request: avformat_write_header may choose another time base for the stream,
  // which is why EncodeVideoPicture rescales each packet.
  videoStream_->time_base = c->time_base;
  videoStream_->avg_frame_rate = rate;
  videoStream_->sample_aspect_ratio = c->sample_aspect_ratio;
  // Players choose the decoder of an AVI by this four-letter tag. MPEG-4 is marked DIVX in the
  // DivX format and XVID elsewhere; a codec without a tag here leaves the choice to the muxer.
  if (!strcmp(container, "avi")) {
    const char* tag = id == L_CODEC_H263                       ? "H263"
                      : id == L_CODEC_HUFFYUV                  ? "HFYU"
                      : id == L_CODEC_H264                     ? "H264"
                      : settings_.formatId == L_FF_FORMAT_DIVX ? "DIVX"
                      : id == L_CODEC_MPEG4                    ? "XVID"
                                                               : nullptr;
    if (tag) videoStream_->codecpar->codec_tag = MKTAG(tag[0], tag[1], tag[2], tag[3]);
  }
  // This one picture is the scaler's target for all frames, so it has the encoder's size and
  // format, not the source's.
  picture_ = calls->av_frame_alloc();
  if (!picture_) return Fail(L"Out of memory.");
  picture_->format = c->pix_fmt;
  picture_->width = c->width;
  picture_->height = c->height;
  if (calls->av_frame_get_buffer(picture_, 0) < 0) return Fail(L"Out of memory.");
  return true;
}

LVideoSinkRef LFfmpegEncoder::AddVideoStream(const LVideoFormat& format) {
  // Works once, between Open and Start. A refusal gives a reference that carries the failed
  // status, where AddAudioStream gives an empty one.
  if (!format_ || started_ || videoContext_ || !OpenVideoCodec(format)) return LVideoSinkRef(L_SOURCE_UPSTREAM_FAILED);
  LVideoFormat sinkFormat = format;
  // The sink keeps the rate the codec encodes at (NTSC DV and DVD are coded
  // at 30000/1001 whatever the source gives), so that the frames fed to it
  // are laid on the grid the file will play at.
  const AVRational coded = videoContext_->framerate;
  sinkFormat.frameRate = coded.num > 0 && coded.den > 0 ? double(coded.num) / coded.den : 30.0;
  LFfmpegVideoSink* sink = new (std::nothrow) LFfmpegVideoSink(this, sinkFormat);
  LVideoSinkRef ref;
  ref.Attach(sink);
  return ref;
}

// Bends the wanted rate, channels and bit rate to what codec and container take, then opens a
// program or a library encoder, and last sizes the buffers that EncodeSamples and EncodeAudioFrame
// fill. The container rules come before the program starts, because it is started with the
// resulting values.
bool LFfmpegEncoder::OpenAudioCodec(int32_t sampleRate, int32_t channels) {
  const LFfCalls* calls = GetFfCalls();
  const int32_t id = settings_.audioCodec;
  const char* container = ContainerName();
  int32_t kbps = settings_.audioKbps;
  int32_t rate = settings_.audioSampleRate > 0 ? settings_.audioSampleRate : sampleRate;
  if (settings_.dvd) rate = 48000;
  if (!strcmp(container, "flv") && id == L_CODEC_MP3)
    rate = sampleRate <= 11025 ? 11025 : sampleRate <= 22050 ? 22050 : 44100;
  // MP3 at 24000 Hz and below has no bit rate above 160 kbit/s.
  if (id == L_CODEC_MP3 && kbps > 160 && rate <= 24000) kbps = 160;
  if (settings_.audioChannels > 0) channels = settings_.audioChannels;
  if (settings_.channelCap > 0 && channels > settings_.channelCap) channels = settings_.channelCap;
  int64_t bitRate = int64_t(kbps) * 1000;
  // For AMR the setting is already in bit/s, so 12200 stays 12200 where other codecs multiply by
  // 1000. The codec knows only 8000 Hz mono.
  if (id == L_CODEC_AMR_NB) {
    rate = 8000;
    channels = 1;
    bitRate = kbps;
  }
  // Layer II allows mono at no more than 192 kbit/s.
  if (id == L_CODEC_MP2 && channels == 1 && bitRate > 192000) bitRate = 192000;
  if (id == L_CODEC_MP3) {
    channels = std::min(channels, 2);
    if (!strcmp(container, "swf")) {
      rate = rate <= 22050 ? 22050 : 44100;
      // The least rate for SWF depends on both values: stereo at 44100 Hz asked for at 96 kbit/s
      // is raised to 112, while mono at 22050 Hz may go down to 32.
      const int64_t least = channels == 1 ? (rate == 22050 ? 32000 : 64000) : (rate == 22050 ? 48000 : 112000);
      bitRate = std::max(bitRate, least);
    }
  }
  if (id == L_CODEC_VORBIS) channels = 2;
  if (channels <= 0 || rate <= 0) return Fail(L"The audio format is not usable.");

  const AVCodec* codec = FfFindEncoder(id);
  // AAC goes to the encoder program first; MP3 and AMR have no encoder of the
  // library's own.
  LAudioProgramPort* program = nullptr;
  if (id == L_CODEC_AAC || !codec) {
    // The AMR program takes bit/s and the others kbit/s, so 12200 is passed on as it is and 128000
    // as 128.
    const int32_t programRate = id == L_CODEC_AMR_NB ? int32_t(bitRate) : int32_t(bitRate / 1000);
    const bool globalHeader = (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    program = g_programStarter ? g_programStarter(id, rate, channels, programRate)
                               : StartFfmpegEncoderProgram(id, rate, channels, programRate, globalHeader);
  }
  // AAC whose program did not start goes on with the library's encoder when there is one; only the
  // lack of both is an error.
  if (!program && !codec) return Fail(L"No encoder for the audio codec is available.");
  if (!codec) codec = nullptr;
  if (id == L_CODEC_AAC && codec) rate = NearestSampleRate(codec->supported_samplerates, rate);
  // At most 4.5 bits for each sample: stereo at 44100 Hz is held to 396,900 bit/s.
  if (id == L_CODEC_AAC) bitRate = std::min<int64_t>(bitRate, int64_t(channels * rate * 4.5));

  audioStream_ = calls->avformat_new_stream(format_, nullptr);
  audioContext_ = audioStream_ ? calls->avcodec_alloc_context3(codec) : nullptr;
  if (!audioContext_) {
    // Until a thread object takes the program, this function owns it and has to delete it when it
    // gives up.
    delete program;
    return Fail(L"The audio stream could not be made.");
  }
  AVCodecContext* c = audioContext_;
  // With a program the codec may be null, and the context is then just a description of the sound
  // for the muxer, so type and id are filled in by hand.
  c->codec_type = AVMEDIA_TYPE_AUDIO;
  c->codec_id = FfmpegCodecIdFromStored(id);
  // The setting is read as the rate of a stereo pair and shared out by channel: 128000 stays
  // 128000 for two channels and becomes 64000 for one. AMR's rate is used whole.
  c->bit_rate = id == L_CODEC_AMR_NB ? bitRate : int64_t(channels) * (bitRate / 2);
  c->rc_min_rate = c->rc_max_rate = c->bit_rate;
  c->sample_rate = rate;
  calls->av_channel_layout_default(&c->ch_layout, channels);
  c->time_base = {1, rate};
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (id == L_CODEC_VORBIS) {
    // FFmpeg's own Vorbis encoder is marked experimental and does not open without this.
    c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (settings_.audioQualityValue >= 0) {
      c->flags |= AV_CODEC_FLAG_QSCALE;
      c->global_quality = settings_.audioQualityValue * FF_QP2LAMBDA;
    }
  }
  if (program) {
    // From here on the thread object owns the program. The thread is not running yet; Start sets
    // it going once the header is written.
    programThread_ = new (std::nothrow) LEncoderProgramThread(program, this);
    if (!programThread_) {
      delete program;
      return Fail(L"Out of memory.");
    }
    // The program decides sample format and frame size, and EncodeAudioFrame converts to them.
    c->sample_fmt = AVSampleFormat(programThread_->SampleFormat());
    c->frame_size = programThread_->FrameSamples();
    const uint16_t privateLength = programThread_->PrivateDataLength();
    if (privateLength > 0) {
      uint8_t config[65536];
      // The length call only told that there is a config; the bytes have to be in the stream's
      // parameters before Start writes the header.
      const uint32_t n = program->GetPrivateData(config, sizeof config);
      if (n > 0 && !SetCodecPrivateData(config, n)) return false;
    }
  } else {
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // 16-bit samples are taken wherever the codec lists them; otherwise its first format stands,
    // and a codec without a list gets 16-bit too.
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == AV_SAMPLE_FMT_S16) c->sample_fmt = AV_SAMPLE_FMT_S16;
    if (id == L_CODEC_ADPCM_IMA_AMV) {
      // Each video frame's time holds a whole block of samples.
      const double fps = videoContext_ ? av_q2d(videoContext_->framerate) : 25.0;
      c->frame_size = int(std::lround(rate / (fps > 0 ? fps : 25.0)));
      // The encoder reads its block size when it is opened, so this has to come before
      // FfOpenCodec.
      calls->av_opt_set_int(c->priv_data, "block_size", c->frame_size, 0);
    }
    if (FfOpenCodec(c, codec, nullptr) < 0) {
      calls->avcodec_free_context(&audioContext_);
      audioContext_ = nullptr;
      return Fail(L"The audio encoder could not be opened with these settings.");
    }
  }
  // PCM codecs report no frame size of their own. Stereo gets 65536 / 2 = 32768 samples, halved to
  // 16384 for 16-bit, which makes a buffer of 65,536 bytes.
  if (c->frame_size <= 1) {
    c->frame_size = 65536 / channels;
    if (c->sample_fmt == AV_SAMPLE_FMT_S16) c->frame_size /= 2;
  }
  if (calls->avcodec_parameters_from_context(audioStream_->codecpar, c) < 0)
    return Fail(L"The audio stream could not be made.");
  audioStream_->time_base = {1, rate};
  audioFrameSize_ = c->frame_size;
  audioBytesPerSample_ = calls->av_get_bytes_per_sample(c->sample_fmt);
  if (audioBytesPerSample_ <= 0) return Fail(L"The audio sample format is not usable.");
  audioInput_ = new (std::nothrow) float[size_t(audioFrameSize_) * channels];
  // Size in bytes of one converted frame: 1152 samples of 16-bit stereo make 4608. The program is
  // handed this full amount each time, so frames have to be complete.
  audioBufferSize_ = audioFrameSize_ * channels * audioBytesPerSample_;
  audioConverted_ = new (std::nothrow) uint8_t[size_t(audioBufferSize_)];
  if (!audioInput_ || !audioConverted_) return Fail(L"Out of memory.");
  return true;
}

LSampleSinkRef LFfmpegEncoder::AddAudioStream(int32_t sampleRate, int32_t channels) {
  if (!format_ || started_ || audioContext_ || !OpenAudioCodec(sampleRate, channels)) return LSampleSinkRef();
  // The sink is made after the codec is open, because its constructor reads the final rate and
  // channel count from the encoder.
  return LSampleSinkRef::FromPointer(new (std::nothrow) LFfmpegAudioSink(this));
}

bool LFfmpegEncoder::SetCodecPrivateData(const uint8_t* data, uint32_t size) {
  const LFfCalls* calls = GetFfCalls();
  if (!calls || !audioContext_ || !data || size == 0) return false;
  // FFmpeg's readers may run past the end of the data, so the padding has to be there and be zero.
  uint8_t* copy = static_cast<uint8_t*>(calls->av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!copy) return Fail(L"Out of memory.");
  std::memcpy(copy, data, size);
  // A config set earlier is released first; av_freep takes a null pointer too.
  calls->av_freep(&audioContext_->extradata);
  audioContext_->extradata = copy;
  audioContext_->extradata_size = int(size);
  audioContext_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (audioStream_) {
    // The context and the stream parameters each free their own extradata, so they need separate
    // copies; one shared block would be freed twice.
    uint8_t* second = static_cast<uint8_t*>(calls->av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!second) return Fail(L"Out of memory.");
    std::memcpy(second, data, size);
    calls->av_freep(&audioStream_->codecpar->extradata);
    audioStream_->codecpar->extradata = second;
    audioStream_->codecpar->extradata_size = int(size);
  }
  return true;
}

// Opens the output, writes the header and then lets packets through. At least one stream has to
// exist, and no stream can be added afterwards, since both add methods refuse once started_ is
// set.
bool LFfmpegEncoder::Start() {
  if (!format_ || started_) return false;
  if (!videoContext_ && !audioContext_) return Fail(L"The output has no stream.");
  const LFfCalls* calls = GetFfCalls();
  if (settings_.dvd) {
    packBuffer_ = new (std::nothrow) uint8_t[2000000];
    packIoBuffer_ = static_cast<uint8_t*>(calls->av_malloc(2048));
    if (!packBuffer_ || !packIoBuffer_) return Fail(L"Out of memory.");
    // The muxer writes through the callback instead of to a file, so that FlushVobPacks can spread
    // the packs over several VOB files.
    packIo_ = calls->avio_alloc_context(packIoBuffer_, 2048, 1, this, nullptr, &LFfmpegEncoder::VobPackCallback,
                                        nullptr);
    if (!packIo_) return Fail(L"Out of memory.");
    format_->pb = packIo_;
  } else if (!(format_->oformat->flags & AVFMT_NOFILE)) {
    char utf8[MAX_PATH * 3];
    WideToUtf8N(sizeof utf8, utf8, path_);
    // This has to be asked before avio_open, which makes the file itself; the answer decides
    // whether a refused header may delete it.
    createdFile_ = GetFileAttributesW(path_) == INVALID_FILE_ATTRIBUTES;
    if (calls->avio_open(&format_->pb, utf8, AVIO_FLAG_WRITE) < 0)
      return Fail(L"The output file could not be created.");
  }
  // Outside AVI the tag is cleared so that the muxer picks its own, since a tag it does not know
  // can make it refuse the header.
  const char* container = ContainerName();
  for (AVStream* s : {videoStream_, audioStream_})
    if (s && strcmp(container, "avi") != 0) s->codecpar->codec_tag = 0;
  AVDictionary* options = nullptr;
  // With this option the trailer step moves the index to the front of the file, so that playback
  // can begin before all of it has been loaded.
  if (settings_.videoCodec == L_CODEC_MPEG4 && !strcmp(container, "mp4"))
    calls->av_dict_set(&options, "movflags", "faststart", 0);
  const int result = calls->avformat_write_header(format_, &options);
  calls->av_dict_free(&options);
  if (result < 0) {
    // The DVD path uses its own I/O context, which Finish frees; avio_closep is only for what
    // avio_open made.
    if (!settings_.dvd) {
      calls->avio_closep(&format_->pb);
      // A header the muxer refused leaves no file of ours behind.
      if (createdFile_) DeleteFileW(path_);
    }
    wchar_t why[160];
    FfErrorText(result, why, 160);
    wchar_t text[260];
    swprintf(text, 260, L"The output file's header could not be written: %ls", why);
    return Fail(text);
  }
  // WritePacket and WriteProgramPacket refuse everything until this is set, so it has to be set
  // before the worker starts, or the program's first packet would be turned away.
  started_ = true;
  if (programThread_) programThread_->Start();
  return true;
}

// The single way into the muxer for the encoding thread and the worker. The packet has to carry
// its stream index and times in the stream's time base already. An interleaving muxer call may
// hold a packet back until the other stream catches up.
bool LFfmpegEncoder::WritePacket(AVPacket* packet) {
  if (!format_ || !started_) return false;
  const char* container = ContainerName();
  // AMV packets must alternate video and audio, or the muxer pads the
  // stream that falls behind with copies and silence; program streams must
  // see the video's first (negative, B-picture) decoding time before any
  // audio, or their times cannot be shifted to start at 0: both are
  // interleaved too.
  const bool interleaved = !strcmp(container, "swf") || !strcmp(container, "flv") || !strcmp(container, "avi") ||
                           !strcmp(container, "amv") || !strcmp(container, "dvd") || !strcmp(container, "mpeg") ||
                           (settings_.videoCodec == L_CODEC_DVVIDEO && packet->stream_index == videoStream_->index);
  const LFfCalls* calls = GetFfCalls();
  // The failure flag is tested inside the lock: tested before it, a packet waiting here could
  // still follow one that was just refused.
  EnterCriticalSection(&writeLock_);
  // Once a packet was refused (by either thread) no other reaches the muxer.
  if (failed_.load()) {
    LeaveCriticalSection(&writeLock_);
    return false;
  }
  int result;
  // A hook replaces both muxer calls, and its result is judged like theirs: a negative value fails
  // the encode.
  if (writeHook_)
    result = writeHook_(writeHookContext_, format_, packet, interleaved);
  else
    result = interleaved ? calls->av_interleaved_write_frame(format_, packet) : calls->av_write_frame(format_, packet);
  if (result >= 0) {
    ++writtenPackets_;
  } else {
    // A packet that is not in the file leaves a hole the players stumble
    // on: whatever the free space, the output is not usable. The failure is
    // marked before the lock is left.
    wchar_t why[160];
    FfErrorText(result, why, 160);
    wchar_t text[260];
    swprintf(text, 260, L"A packet could not be written to the output file: %ls", why);
    Fail(text);
  }
  LeaveCriticalSection(&writeLock_);
  return result >= 0;
}

// Sends one picture and then takes out every packet that is ready, which may be none while the
// encoder holds B-pictures back, or several. A null picture begins the final drain. EAGAIN (more
// input wanted) and EOF (drained) are the normal ends of the loop; other errors fail the encode.
bool LFfmpegEncoder::EncodeVideoPicture(AVFrame* picture, int64_t pts) {
  const LFfCalls* calls = GetFfCalls();
  if (picture) picture->pts = pts;
  int result = calls->avcodec_send_frame(videoContext_, picture);
  if (result < 0 && result != AVERROR_EOF) return Fail(L"The video encoder refused a frame.");
  AVPacket* packet = calls->av_packet_alloc();
  if (!packet) return Fail(L"Out of memory.");
  bool ok = true;
  while ((result = calls->avcodec_receive_packet(videoContext_, packet)) == 0) {
    calls->av_packet_rescale_ts(packet, videoContext_->time_base, videoStream_->time_base);
    packet->stream_index = videoStream_->index;
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    // Kept before the write, because the interleaving call takes the packet's contents over and
    // leaves it blank.
    const int64_t packetPts = packet->pts;
    if (!WritePacket(packet)) {
      ok = false;
      calls->av_packet_unref(packet);
      break;
    }
    if (settings_.dvd && !key) finalCellTime_ = packetPts;
    calls->av_packet_unref(packet);
  }
  if (ok && result != AVERROR(EAGAIN) && result != AVERROR_EOF) ok = Fail(L"The video encoder failed.");
  calls->av_packet_free(&packet);
  return ok;
}

// Lays the image on the encoder's frame grid, scales it into picture_ and encodes it. True can
// also mean that the frame was left out because its place was already taken.
bool LFfmpegEncoder::EncodeFrame(LImage& image, int32_t timeMs) {
  if (!started_ || !videoContext_ || HasFailed()) return false;
  const LFfCalls* calls = GetFfCalls();
  if (!firstFrameDone_ && timeMs > 0) {
    // The video starts at 0 even when the first frame comes later.
    firstFrameDone_ = true;
    // A first frame at 500 ms is encoded at 0 and then again at 500. The inner call has time 0, so
    // it does not come back here.
    if (!EncodeFrame(image, 0)) return false;
  }
  firstFrameDone_ = true;
  const int64_t pts = FfRescaleRnd(timeMs, AV_ROUND_NEAR_INF, {1, 1000}, videoContext_->time_base);
  // The encoder needs rising times, so a frame on a place already used is dropped: at 25 frames
  // per second, 80 ms and 90 ms both round to frame 2, and the second is left out.
  if (pts <= lastVideoPts_) return true;
  const AVPixelFormat source = PixelFormatOf(image.format);
  if (source == AV_PIX_FMT_NONE || !image.IsValid()) return Fail(L"The frame's pixel format is not usable.");
  // The encoder may still hold a reference to the last picture. In that case this gives the
  // picture a new buffer; without it, scaling would overwrite a frame still waiting to be encoded.
  if (calls->av_frame_make_writable(picture_) < 0) return Fail(L"Out of memory.");
  const uint8_t* planes[4] = {image.GetBits(), image.GetPlane1(), image.GetPlane2(), nullptr};
  const int strides[4] = {image.stride0, image.stride1, image.stride2, 0};
  // The scaler is built for one source size and format and kept until either changes.
  if (!scaler_ || scalerSourceFormat_ != image.format || scalerSourceWidth_ != image.width ||
      scalerSourceHeight_ != image.height) {
    FfSwsFreeContext(scaler_);
    scaler_ = FfSwsGetContext(image.width, image.height, source, videoContext_->width, videoContext_->height,
                              videoContext_->pix_fmt, SWS_BICUBIC);
    if (!scaler_) return Fail(L"The frame could not be converted for the video encoder.");
    scalerSourceFormat_ = image.format;
    scalerSourceWidth_ = image.width;
    scalerSourceHeight_ = image.height;
  }
  if (FfSwsScale(scaler_, planes, strides, image.height, picture_->data, picture_->linesize) <= 0)
    return Fail(L"The frame could not be converted for the video encoder.");
  if (settings_.qualityMode == 1 && settings_.videoCodec == L_CODEC_MPEG4)
    picture_->quality = videoContext_->global_quality;
  if (!EncodeVideoPicture(picture_, pts)) return false;
  // Moved only after success, so the time of a failed frame is not counted as used.
  lastVideoPts_ = pts;
  lastWrittenMs_ = timeMs;
  return true;
}

// Takes exactly audioFrameSize_ interleaved samples for each channel, converts them to the
// encoder's format in audioConverted_ and passes them to the program or the library encoder.
bool LFfmpegEncoder::EncodeAudioFrame(const float* samples) {
  const AVCodecContext* c = audioContext_;
  const int channels = c->ch_layout.nb_channels;
  const int frames = audioFrameSize_;
  const AVSampleFormat format = c->sample_fmt;
  const LFfCalls* calls = GetFfCalls();
  const bool planar = calls->av_sample_fmt_is_planar(format) != 0;
  const AVSampleFormat packed = FfGetPackedSampleFormat(format);
  uint8_t* out = audioConverted_;
  for (int i = 0; i < frames; ++i) {
    for (int ch = 0; ch < channels; ++ch) {
      float v = samples[i * channels + ch];
      // Without the clamp the integer formats would overflow: 1.2 would become 39320, which 16
      // bits cannot hold.
      v = v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v;
      // Planar formats store each channel as one run. With 1024 samples a frame, sample 5 of
      // channel 1 goes to slot 1029; packed stereo puts it in slot 11.
      const size_t slot = planar ? size_t(ch) * frames + i : size_t(i) * channels + ch;
      switch (packed) {
        // Unsigned 8-bit sound has its silence at 128, so the range -1 to 1 becomes 1 to 255.
        case AV_SAMPLE_FMT_U8: out[slot] = uint8_t(std::lround(v * 127.0f) + 128); break;
        case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(out)[slot] = int16_t(std::lround(v * 32767.0f)); break;
        case AV_SAMPLE_FMT_S32:
          // The product is made in double because a float cannot hold 2147483647 and would round
          // it up, past the largest 32-bit value.
          reinterpret_cast<int32_t*>(out)[slot] = int32_t(std::lround(double(v) * 2147483647.0));
          break;
        case AV_SAMPLE_FMT_DBL: reinterpret_cast<double*>(out)[slot] = v; break;
        default: reinterpret_cast<float*>(out)[slot] = v; break;
      }
    }
  }
  // The program path ends here: its packets come back through the worker thread, which counts
  // their times by itself in programSamples_.
  if (programThread_) {
    if (!programThread_->WriteSamples(out, uint32_t(audioBufferSize_)))
      return Fail(L"The audio encoder program stopped taking samples.");
    return true;
  }
  AVFrame* frame = calls->av_frame_alloc();
  if (!frame) return Fail(L"Out of memory.");
  frame->nb_samples = frames;
  frame->format = format;
  frame->sample_rate = c->sample_rate;
  calls->av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
  // The time base is one sample, so the time is simply the number of samples sent before this
  // frame.
  frame->pts = audioSamplesWritten_;
  for (int ch = 0; ch < (planar ? channels : 1); ++ch) {
    // The frame only points into audioConverted_ and owns nothing, so av_frame_free leaves the
    // buffer alone, and the encoder copies the data when it has to keep it.
    frame->data[ch] = out + (planar ? size_t(ch) * frames * audioBytesPerSample_ : 0);
    frame->linesize[ch] = planar ? frames * audioBytesPerSample_ : frames * channels * audioBytesPerSample_;
  }
  frame->extended_data = frame->data;
  audioSamplesWritten_ += frames;
  bool ok = SendAudio(frame);
  calls->av_frame_free(&frame);
  return ok;
}

// The counterpart of EncodeVideoPicture for sound, with the same meaning of EAGAIN and EOF. A null
// frame drains the encoder.
bool LFfmpegEncoder::SendAudio(AVFrame* frame) {
  const LFfCalls* calls = GetFfCalls();
  int result = calls->avcodec_send_frame(audioContext_, frame);
  if (result < 0 && result != AVERROR_EOF) return Fail(L"The audio encoder refused samples.");
  AVPacket* packet = calls->av_packet_alloc();
  if (!packet) return Fail(L"Out of memory.");
  bool ok = true;
  while ((result = calls->avcodec_receive_packet(audioContext_, packet)) == 0) {
    calls->av_packet_rescale_ts(packet, audioContext_->time_base, audioStream_->time_base);
    packet->stream_index = audioStream_->index;
    if (!WritePacket(packet)) ok = false;
    calls->av_packet_unref(packet);
    if (!ok) break;
  }
  if (ok && result != AVERROR(EAGAIN) && result != AVERROR_EOF) ok = Fail(L"The audio encoder failed.");
  calls->av_packet_free(&packet);
  return ok;
}

// Gathers samples until a whole frame is there: with 1152 to a frame, 1000 waiting and 500 coming
// in, 152 complete the frame and 348 wait for the next call. Finish deals with what is left at the
// end.
bool LFfmpegEncoder::EncodeSamples(const float* samples, int32_t frames) {
  if (!started_ || !audioContext_ || HasFailed()) return false;
  const int channels = audioContext_->ch_layout.nb_channels;
  while (frames > 0) {
    const int32_t take = std::min(frames, audioFrameSize_ - audioWaiting_);
    std::memcpy(audioInput_ + size_t(audioWaiting_) * channels, samples, sizeof(float) * size_t(take) * channels);
    audioWaiting_ += take;
    samples += size_t(take) * channels;
    frames -= take;
    if (audioWaiting_ == audioFrameSize_) {
      audioWaiting_ = 0;
      if (!EncodeAudioFrame(audioInput_)) return false;
    }
  }
  return true;
}

bool LFfmpegEncoder::WriteProgramPacket(const uint8_t* data, uint32_t size) {
  const LFfCalls* calls = GetFfCalls();
  if (!calls || !audioStream_ || !started_ || size == 0) return false;
  AVPacket* packet = calls->av_packet_alloc();
  if (!packet) return Fail(L"Out of memory.");
  // The packet borrows the worker's read buffer. As it has no reference-counted owner, the
  // interleaving muxer call makes a copy before the next read overwrites the bytes.
  packet->data = const_cast<uint8_t*>(data);
  packet->size = int(size);
  packet->stream_index = audioStream_->index;
  // Times follow from the count of packets: with 1024 samples a frame at 48000 Hz, the third
  // packet starts at sample 2048, about 43 ms. Sound is not reordered, so both times are equal.
  packet->pts = packet->dts = FfRescaleQ(programSamples_, {1, audioContext_->sample_rate}, audioStream_->time_base);
  packet->duration = FfRescaleQ(audioFrameSize_, {1, audioContext_->sample_rate}, audioStream_->time_base);
  packet->flags = AV_PKT_FLAG_KEY;
  programSamples_ += audioFrameSize_;
  const bool ok = WritePacket(packet);
  packet->data = nullptr;
  packet->size = 0;
  calls->av_packet_free(&packet);
  return ok;
}

// With no video or no header written there is nothing to drain, which counts as success.
bool LFfmpegEncoder::DrainVideo() {
  if (!videoContext_ || !started_) return true;
  return EncodeVideoPicture(nullptr, 0);
}

// The order is fixed: the rest of the sound, the program's last output, the held-back pictures,
// the trailer, the output files, and only then the freeing. Later calls, such as the destructor's,
// only report the outcome.
bool LFfmpegEncoder::Finish() {
  if (finished_) return !HasFailed();
  finished_ = true;
  const LFfCalls* calls = GetFfCalls();
  if (!calls) return false;
  if (started_ && audioContext_ && !HasFailed()) {
    if (audioWaiting_ > 0) {
      const int channels = audioContext_->ch_layout.nb_channels;
      // Only whole frames are encoded, so the last one is filled up with silence: 300 waiting
      // samples of 1152 leave 852 zeros for each channel.
      std::fill(audioInput_ + size_t(audioWaiting_) * channels, audioInput_ + size_t(audioFrameSize_) * channels, 0.0f);
      audioWaiting_ = 0;
      EncodeAudioFrame(audioInput_);
    }
    // The null frame ends a library encoder; a program learns of the end when its input is closed
    // just below.
    if (!programThread_ && !HasFailed()) SendAudio(nullptr);
  }
  if (programThread_) {
    programThread_->CloseInput();
    // The delete waits until the worker has written the program's last packet, which has to be in
    // the file before the trailer, and a failure there is seen by the HasFailed tests that follow.
    delete programThread_;
    programThread_ = nullptr;
  }
  if (started_ && !HasFailed()) DrainVideo();
  bool complete = started_ && !HasFailed();
  if (started_) {
    // Written even after a failure, since this call also frees the muxer's private data; complete
    // is already false then and stays so.
    if (calls->av_write_trailer(format_) < 0) complete = Fail(L"The output file could not be completed.");
    if (settings_.dvd) {
      // Pushes the bytes still in the I/O buffer through VobPackCallback into packBuffer_, so it
      // has to come before the last FlushVobPacks.
      if (packIo_) calls->avio_flush(packIo_);
      if (!FlushVobPacks()) complete = false;
      // Milliseconds become ticks of the 90 kHz clock: 1000 ms give 90,000.
      finalCellTime_ = int64_t(lastWrittenMs_) * 90;
    } else if (format_ && !(format_->oformat->flags & AVFMT_NOFILE)) {
      calls->avio_closep(&format_->pb);
    }
  }
  if (vobWriter_) {
    // Saved before the writer goes, because VobPartCount can still be asked afterwards.
    vobPartsMade_ = vobWriter_->partCounter;
    CloseSplitVob(vobWriter_);
    delete vobWriter_;
    vobWriter_ = nullptr;
  }
  if (packIo_) {
    // The buffer is freed through the context, as FFmpeg may have replaced the one it was given.
    // The format must not keep a pointer to the freed context, so pb is cleared after it.
    calls->av_freep(&packIo_->buffer);
    calls->avio_context_free(&packIo_);
    if (format_) format_->pb = nullptr;
  }
  delete[] packBuffer_;
  packBuffer_ = nullptr;
  if (videoContext_) {
    FfCloseCodec(videoContext_);
    calls->avcodec_free_context(&videoContext_);
  }
  if (audioContext_) {
    FfCloseCodec(audioContext_);
    calls->avcodec_free_context(&audioContext_);
  }
  if (picture_) calls->av_frame_free(&picture_);
  FfSwsFreeContext(scaler_);
  scaler_ = nullptr;
  delete[] audioInput_;
  audioInput_ = nullptr;
  delete[] audioConverted_;
  audioConverted_ = nullptr;
  if (format_) calls->avformat_free_context(format_);
  format_ = nullptr;
  // A failed encode leaves no partial file behind.
  if (started_ && !complete && !settings_.dvd && path_[0]) DeleteFileRetry(1000, path_);
  return complete;
}

// ---------------------------------------------------------------------------
// DVD packs.

int LFfmpegEncoder::VobPackCallback(void* opaque, uint8_t* data, int size) {
  LFfmpegEncoder* self = static_cast<LFfmpegEncoder*>(opaque);
  // Returning the full size says that all bytes were taken; a negative value is kept by the I/O
  // context as its write error.
  return self->WriteVobPacks(data, size) ? size : -1;
}

namespace {

// A navigation pack: the pack header (14 bytes plus its stuffing), the
// system header, then private stream 2 (PCI).
bool IsNavigationPack(const uint8_t* pack) {
  if (pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA) return false;
  // The low three bits of byte 13 count the stuffing bytes: 0xF8 means none, so the next header
  // starts at 14.
  size_t at = 14 + (pack[13] & 7);
  auto startCode = [&](uint8_t id) {
    // The bound keeps the start code and its length field inside the pack, even when a length read
    // from the data points beyond it.
    return at + 6 <= 2048 && pack[at] == 0 && pack[at + 1] == 0 && pack[at + 2] == 1 && pack[at + 3] == id;
  };
  // The length field does not count the six bytes up to its own end: a length of 18 moves on from
  // 14 to 38.
  if (startCode(0xBB)) at += 6 + (size_t(pack[at + 4]) << 8 | pack[at + 5]);
  return startCode(0xBF);
}

}  // namespace

// Accepts pieces of any size and cuts them at pack boundaries: from an empty buffer, 5000 bytes
// are taken as 2048, 2048 and 904, and the last piece waits for the rest of its pack.
bool LFfmpegEncoder::WriteVobPacks(const uint8_t* data, int size) {
  while (size > 0) {
    // Whole packs are examined as they complete; the buffer always begins
    // on a pack boundary.
    const uint32_t inPack = packBytes_ % 2048;
    const uint32_t n = uint32_t(std::min<int>(size, int(2048 - inPack)));
    // 976 packs take 1,998,848 bytes and one more would pass 2,000,000, so the buffer is written
    // out first. This happens only between packs.
    if (packBytes_ + n > 2000000 && inPack == 0 && !FlushVobPacks()) return false;
    std::memcpy(packBuffer_ + packBytes_, data, n);
    packBytes_ += n;
    data += n;
    size -= int(n);
    if (packBytes_ % 2048 == 0) {
      const uint8_t* pack = packBuffer_ + packBytes_ - 2048;
      if (IsNavigationPack(pack)) {
        // A navigation pack starts a cell: what came before it goes out.
        ++cellCount_;
        const uint32_t before = packBytes_ - 2048;
        if (before > 0) {
          // The flush empties packBuffer_, so the navigation pack is set aside, left out of the
          // bytes written, and put back as the first pack of the new cell. When it is already
          // first, nothing comes before it and it stays where it is.
          uint8_t nav[2048];
          std::memcpy(nav, pack, 2048);
          packBytes_ = before;
          if (!FlushVobPacks()) return false;
          std::memcpy(packBuffer_, nav, 2048);
          packBytes_ = 2048;
        }
      }
    }
  }
  return true;
}

bool LFfmpegEncoder::NameVobPart(void* self, uint32_t partIndex, wchar_t* name260) {
  const LFfmpegEncoder* encoder = static_cast<const LFfmpegEncoder*>(self);
  // With a folder, number 1 and part 2 give VTS_01_2.VOB inside it. Without one, part 1 is the
  // path itself and part 2 of movie.vob becomes movie.vob.2.
  if (encoder->settings_.vobFolder[0])
    return swprintf(name260, MAX_PATH, L"%ls\\VTS_%02d_%u.VOB", encoder->settings_.vobFolder,
                    encoder->settings_.vobNumber, partIndex) > 0;
  if (partIndex == 1) return swprintf(name260, MAX_PATH, L"%ls", encoder->path_) > 0;
  return swprintf(name260, MAX_PATH, L"%ls.%u", encoder->path_, partIndex) > 0;
}

uint32_t LFfmpegEncoder::VobPartCount() const { return vobWriter_ ? vobWriter_->partCounter : vobPartsMade_; }

bool LFfmpegEncoder::FlushVobPacks() {
  if (packBytes_ == 0) return true;
  // The writer is made at the first flush and kept, so that its part count runs on. It gets
  // vobPartLimit_ only here, so a later change does not reach it.
  if (!vobWriter_) {
    vobWriter_ = new (std::nothrow) LVobSplitWriter();
    if (!vobWriter_) return Fail(L"Out of memory.");
    vobWriter_->nameFunction = &LFfmpegEncoder::NameVobPart;
    vobWriter_->nameArgument = this;
    vobWriter_->partLimit = vobPartLimit_;
  }
  const bool ok = WriteSplitVob(vobWriter_, packBuffer_, packBytes_);
  // The buffer counts as empty even after a failed write, so the last flush in Finish does not try
  // the same bytes again.
  packBytes_ = 0;
  return ok || Fail(L"A VOB file could not be written.");
}

// ---------------------------------------------------------------------------
// Sinks.

LFfmpegVideoSink::LFfmpegVideoSink(LFfmpegEncoder* encoder, const LVideoFormat& format) : encoder_(encoder) {
  format_ = format;
  // The sink keeps the encoder alive until its destructor gives the reference back, so the encoder
  // can outlast the caller's own reference.
  if (encoder_) encoder_->AddRef();
}

LFfmpegVideoSink::~LFfmpegVideoSink() {
  if (encoder_) encoder_->Release();
}

bool LFfmpegVideoSink::WriteFrame(LCancelCheck*, LVideoFrame* frame) {
  if (status_ != L_SOURCE_GOOD || !encoder_ || !frame) return false;
  if (!encoder_->EncodeFrame(frame->image, frame->time)) {
    // The status stays failed, so the test at the top refuses further frames without asking the
    // encoder again.
    SetStatus(L_SOURCE_UPSTREAM_FAILED);
    return false;
  }
  lastFrameTime_ = frame->time;
  length_ = frame->time;
  return true;
}

// This ends the whole encoder, sound included, so all samples have to be written to the audio sink
// before it.
bool LFfmpegVideoSink::Finish(LCancelCheck*) {
  if (!encoder_) return false;
  const bool ok = encoder_->Finish();
  if (!ok) SetStatus(L_SOURCE_UPSTREAM_FAILED);
  return ok;
}

void LFfmpegVideoSink::SetDuration(int32_t ms) {
  if (encoder_) encoder_->SetDuration(ms);
}

LSubtitleSource* LFfmpegVideoSink::GetSubtitleSource() const {
  return encoder_ ? encoder_->GetSubtitleSource() : nullptr;
}

// The sink announces the opened encoder's rate and channel count, which can differ from the
// source's. Nothing is resampled here, so callers have to write samples in that format.
LFfmpegAudioSink::LFfmpegAudioSink(LFfmpegEncoder* encoder)
    : LSampleSink(encoder && encoder->HasAudio() ? encoder->AudioRate() : 44100,
                  encoder && encoder->HasAudio() ? encoder->AudioChannels() : 1),
      encoder_(encoder) {
  if (encoder_) encoder_->AddRef();
}

LFfmpegAudioSink::~LFfmpegAudioSink() {
  if (encoder_) encoder_->Release();
}

void LFfmpegAudioSink::Write(const float* samples, int frames) {
  if (!encoder_ || frames <= 0 || Status() != L_STREAM_GOOD) return;
  if (!encoder_->EncodeSamples(samples, frames)) {
    // Write returns nothing, so a caller learns of the failure only from the status; samples that
    // were refused are not counted in framesWritten_.
    SetStatus(L_STREAM_CANNOT_OPEN);
    return;
  }
  framesWritten_ += frames;
}
