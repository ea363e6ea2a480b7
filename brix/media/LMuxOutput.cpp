/*
 * Picks a container writer from the output settings, creates the file and connects encoders to the
 * writer. CreateMuxOutput comes first, then AddVideoStream and AddAudioStream, whose sinks pass
 * frames and samples to the shared LMuxOutput; it encodes them and hands the resulting packets to
 * the writer. The first error text is kept in error_ and stops all further input. Finish flushes
 * the encoders, destroys the writer so that it completes the file, and closes the file or removes
 * it after an error. Both sinks hold references, so the output outlives whichever sink goes first.
 */
#include "media/LMuxOutput.h"

#include <windows.h>
#include <mmreg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <new>

#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "media/LAviWriter.h"
#include "media/LEncoderProgram.h"
#include "media/LFfmpegLibrary.h"
#include "media/LFfmpegMpeg2Encoder.h"
#include "media/LFfmpegMuxer.h"
#include "media/LLpcmPacketiser.h"
#include "media/LM2tsWriter.h"
#include "media/LMfEncoders.h"
#include "media/LMp4Writer.h"
#include "media/LProgramAudioEncoder.h"
#include "media/LProgramStreamWriter.h"
#include "media/LSubtitles.h"
#include "media/LTsPacket.h"
#include "media/LVideoOutputSettings.h"
#include "media/LX264Encoder.h"

namespace {

// Which writer a type-1 output has: both are type 1 to the encoders.
enum WriterKind { kNoWriter, kAvi, kOwnMp4, kFfmpegMuxer, kProgramStream, kM2ts };

// The order matters: UsesFfmpegMuxer makes no exception for the H.264 MP4 files that
// UsesOwnMp4Writer accepts, so the latter must be asked first.
WriterKind ChooseWriter(const LVideoOutputSettings& settings) {
  if (UsesAviWriter(settings)) return kAvi;
  if (UsesM2tsWriter(settings)) return kM2ts;
  if (UsesOwnMp4Writer(settings)) return kOwnMp4;
  if (UsesFfmpegMuxer(settings)) return kFfmpegMuxer;
  if (UsesProgramStreamWriter(settings)) return kProgramStream;
  return kNoWriter;
}

// Two writers share L_CONTAINER_MP4, and Windows Media output has that type too. Code that
// switches on the type must therefore check formatId or the writer's class before it casts.
int32_t TypeOfWriter(WriterKind kind) {
  switch (kind) {
    case kAvi: return L_CONTAINER_AVI;
    case kOwnMp4:
    case kFfmpegMuxer: return L_CONTAINER_MP4;
    case kProgramStream: return L_CONTAINER_PROGRAM_STREAM;
    case kM2ts: return L_CONTAINER_M2TS;
    default: return L_CONTAINER_NONE;
  }
}

bool CodecRecord(const LVideoOutputSettings& settings, LCodecSettings* codec) {
  return settings.GetCodecSettings(codec);
}

LFfmpegMuxerSettings MuxerSettings(const LVideoOutputSettings& settings, const LCodecSettings& codec) {
  LFfmpegMuxerSettings m;
  m.formatId = settings.formatId;
  m.videoCodec = codec.videoCodec;
  m.audioCodec = codec.audioCodec;
  const bool m4v = settings.formatId == L_OUTPUT_M4V;
  // The PSP and iPod variants have separate switches for M4V and MP4; for other formats both flags
  // stay false.
  m.pspMuxer = m4v ? settings.m4vPspMuxer : settings.formatId == L_OUTPUT_MP4 && settings.mp4PspMuxer;
  m.ipodMuxer = m4v ? settings.m4vIpodMuxer : settings.formatId == L_OUTPUT_MP4 && settings.mp4IpodMuxer;
  return m;
}

// The H.264 encoder of the container path: the "x264enc5" program with the
// output's threads and the quality group of the format (Blu-ray mode for
// M2TS); null when it would not start.
std::unique_ptr<LVideoEncoder> CreateMuxH264Encoder(const LVideoFormat& format, const LVideoOutputSettings& settings,
                                                    int32_t threads, int32_t profile, bool bluray) {
  LCodecSettings codec;
  settings.GetCodecSettings(&codec);
  const LQualityGroup& group = settings.formatId == L_OUTPUT_AVI    ? settings.aviH264
                               : settings.formatId == L_OUTPUT_M2TS ? settings.m2ts
                                                                    : codec.video;
  LX264Settings x264;
  x264.useQualityScale = group.useQualityScale;
  x264.qualityIndex = group.qualityIndex;
  x264.bitRate = group.bitrateKbps;
  std::unique_ptr<LX264Encoder> encoder;
  // AVI has no composition times: its pictures must come in presentation
  // order, which the Baseline profile (no B-pictures) guarantees.
  if (settings.formatId == L_OUTPUT_AVI && !bluray)
    encoder.reset(new (std::nothrow) LX264Encoder(format.frameFormat, x264, threads, 0, 0, 66, 0));
  else if (bluray)  // a transport stream has no global headers: every key picture repeats them
    encoder.reset(new (std::nothrow) LX264Encoder(format.frameFormat, x264, threads, 0, 1, 77, 1));
  else
    encoder.reset(new (std::nothrow) LX264Encoder(format.frameFormat, x264, threads, 1, 0, profile, 0));
  if (!encoder || encoder->HasFailed()) return nullptr;
  return encoder;
}

// The encoder's SPS and PPS for a muxer that takes global headers; 0 when
// it has none.
uint32_t GetMuxH264Headers(LVideoEncoder* encoder, uint8_t* out, uint32_t capacity) {
  // Only the x264 program encoder keeps its headers in this class; another encoder is asked
  // through the Media Foundation helper.
  auto* x264 = dynamic_cast<LX264Encoder*>(encoder);
  if (!x264) return GetMfCodecPrivateData(encoder, out, capacity);
  // Headers that do not fit count as absent instead of being cut, as half a parameter set would be
  // useless to a decoder.
  if (!x264->GetCodecPrivateData() || x264->GetCodecPrivateSize() > capacity) return 0;
  memcpy(out, x264->GetCodecPrivateData(), x264->GetCodecPrivateSize());
  return x264->GetCodecPrivateSize();
}

// The most channels each audio codec of the container path carries.
int32_t CodecMaxChannels(int32_t codec) {
  switch (codec) {
    case L_CODEC_AAC: return 8;
    case L_CODEC_AC3: return 6;
    default: return 2;
  }
}

// Odd sizes grow by one, so 853 becomes 854 while 854 stays. I420 stores one chroma sample for
// each 2x2 block of pixels.
int32_t RoundUpEven(int32_t v) { return v + (v & 1); }

}  // namespace

// ---- the writer choice -----------------------------------------------------

bool UsesAviWriter(const LVideoOutputSettings& s) {
  return s.formatId == L_OUTPUT_AVI && s.aviType == 0 && s.aviFfmpegType == 2;
}

bool UsesM2tsWriter(const LVideoOutputSettings& s) {
  if (s.formatId != L_OUTPUT_M2TS) return false;
  if (s.m2tsBdav) return s.m2tsVideoCodec == L_CODEC_H264 && s.m2tsAudioCodec == L_CODEC_PCM_BLURAY;
  return s.m2tsVideoCodec == L_CODEC_MPEG2 && s.m2tsAudioCodec == L_CODEC_AC3;
}

bool UsesOwnMp4Writer(const LVideoOutputSettings& s) {
  if (s.formatId != L_OUTPUT_MP4) return false;
  LCodecSettings codec;
  return CodecRecord(s, &codec) && codec.videoCodec == L_CODEC_H264 &&
         (codec.audioCodec == L_CODEC_AAC || codec.audioCodec == L_CODEC_MP3);
}

bool UsesFfmpegMuxer(const LVideoOutputSettings& s) {
  LCodecSettings codec;
  // Without a codec record only Windows Media is still accepted; it is also the one format exempt
  // from the H.264 condition below.
  if (!CodecRecord(s, &codec)) return s.formatId == L_OUTPUT_WINDOWS_MEDIA;
  if (s.formatId != L_OUTPUT_WINDOWS_MEDIA && codec.videoCodec != L_CODEC_H264) return false;
  // A format the muxer does not write (M2TS, 3GP) goes to the FFmpeg
  // encoder instead of failing for want of a writer.
  return FfmpegMuxerFormatName(MuxerSettings(s, codec)) != nullptr;
}

bool UsesProgramStreamWriter(const LVideoOutputSettings& s) {
  LCodecSettings codec;
  return s.formatId == L_OUTPUT_VOB && CodecRecord(s, &codec) && codec.videoCodec == L_CODEC_MPEG2;
}

bool UsesMuxOutput(const LVideoOutputSettings& s) { return ChooseWriter(s) != kNoWriter; }

bool NeedsFfmpeg(const LVideoOutputSettings& s) {
  const WriterKind kind = ChooseWriter(s);
  // Also true when no writer was chosen, because such an output is left to the FFmpeg encoder.
  return kind != kOwnMp4 && kind != kAvi;
}

int32_t ChooseContainerType(const LVideoOutputSettings& s) { return TypeOfWriter(ChooseWriter(s)); }

int32_t AacChannelCount(int32_t channels) {
  static const int32_t kCounts[] = {0, 1, 2, 3, 4, 5, 6, 8};
  for (int i = 0; i < 7; ++i)
    if (kCounts[i] == channels) return channels;
  return 6;
}

int32_t MuxAudioBitRate(bool useQualityScale, int32_t qualityIndex, int32_t kbps, int32_t channels, int32_t sampleRate,
                        bool aac) {
  static const int32_t kByQuality[] = {64, 128, 160, 192, 320};
  int32_t rate = kbps;
  // An index outside 0 to 4 falls back to entry 3, 192 kbps.
  if (useQualityScale) rate = kByQuality[qualityIndex >= 0 && qualityIndex <= 4 ? qualityIndex : 3];
  // The rate is meant for a pair of channels, so each channel gets half: 192 gives 192 for stereo
  // and 576 for six channels. The half is an integer, so 129 gives 128 for stereo.
  int32_t total = channels * (rate / 2);
  // AAC is capped by the sample rate: stereo at 11025 Hz allows 2 x 11025 x 0.0045, cut to 99
  // kbps, even when 192 was asked for.
  if (aac) total = std::min(total, int32_t(double(channels) * sampleRate * 0.0045));
  return total;
}

int32_t MuxEncoderThreads(int processors, int width, int height) {
  int32_t n = std::max(1, processors);
  // From 3840 x 2160 pixels up, half the threads are used: 16 processors give 8, and one still
  // gives 1. The product is taken in 64 bits so that large sizes cannot overflow.
  if (int64_t(width) * height >= 8294400) n = std::max(1, n / 2);
  return n;
}

// ---- the mux output --------------------------------------------------------

LMuxOutput::LMuxOutput() : settings_(new LVideoOutputSettings()) {}

LMuxOutput::~LMuxOutput() {
  // Finish comes first because it still needs the encoders, the writer and the file. It does
  // nothing when it has already run.
  Finish();
  // Ends exactly as many threaded codecs as the two stream functions began.
  for (; threadedCodecs_ > 0; --threadedCodecs_) EndThreadedCodec();
  if (file_) file_->Release();
}

void LMuxOutput::Release() {
  if (refs_.fetch_sub(1) == 1) delete this;
}

bool LMuxOutput::Fail(const wchar_t* text) {
  // Only the first reason is stored, so later and more general messages cannot hide it. A
  // non-empty error_ also serves as the flag that makes WriteFrame and WriteSamples refuse input
  // and Finish report failure. The constant false result lets callers return this call directly.
  if (!error_[0]) CopyStringBoundedW(text && text[0] ? text : L"The output failed.", error_, 260);
  return false;
}

void LMuxOutput::SetWriter(std::unique_ptr<LContainerWriter> writer, int32_t type) {
  writer_ = std::move(writer);
  containerType_ = writer_ ? type : L_CONTAINER_NONE;
}

void LMuxOutput::SetFile(LMuxFileStream* file) {
  // The new reference is taken before the old one is dropped, so setting the same file again
  // cannot destroy it.
  if (file) file->AddRef();
  if (file_) file_->Release();
  file_ = file;
}

void LMuxOutput::SetVideoEncoder(std::unique_ptr<LVideoEncoder> encoder, int32_t streamIndex) {
  videoEncoder_ = std::move(encoder);
  // The index is -1 without an encoder, so it cannot be confused with a real stream.
  videoStream_ = videoEncoder_ ? streamIndex : -1;
}

void LMuxOutput::SetAudioEncoder(std::unique_ptr<LAudioEncoder> encoder, int32_t streamIndex) {
  audioEncoder_ = std::move(encoder);
  audioStream_ = audioEncoder_ ? streamIndex : -1;
}

void LMuxOutput::SetSubtitleSource(LSubtitleSource* source) {
  // For a program stream, call this after AddVideoStream: that is where encodedFormat_ gets the
  // size passed on to the sub-pictures.
  if (containerType_ != L_CONTAINER_PROGRAM_STREAM) return;
  subtitleSource_ = source;
  // The VOB writer carries one sub-picture stream: the first track's.
  subpictures_ = CreateSubtitleSourceWrapper(source);
  if (subpictures_)
    subpictures_->SetFrameSize(encodedFormat_.frameFormat.width, encodedFormat_.frameFormat.height);
}

bool LMuxOutput::WriteHeader() {
  if (!writer_) return Fail(L"The output has no container writer.");
  if (writer_->WriteHeader()) return true;
  return Fail(writer_->GetError());
}

bool LMuxOutput::WritePacket(LEncodedPacket* packet, int32_t streamIndex) {
  if (containerType_ == L_CONTAINER_AVI && streamIndex == videoStream_ && packet->dts != L_NO_PACKET_TIME) {
    // AVI keeps one chunk per frame in decoding order, placed by its time:
    // with reordered pictures that time is the decoding time, moved so that
    // the first picture keeps its presentation time.
    if (!aviShiftKnown_) {
      aviShiftKnown_ = true;
      // If the first packet has pts 80 and dts 0, the shift is 80; a second one with pts 200 and
      // dts 40 is then placed at 120. A first packet without a presentation time gives no shift.
      aviDtsShift_ = packet->pts != L_NO_PACKET_TIME ? packet->pts - packet->dts : 0;
    }
    packet->pts = packet->dts + aviDtsShift_;
  }
  if (writer_->WritePacket(packet, streamIndex)) return true;
  // A refused packet leaves a hole in the stream: the file is not usable, so
  // the frame or sample block that made it fails whatever the reason.
  return Fail(writer_->HasFailed() ? writer_->GetError() : L"A packet could not be written.");
}

// An encoder that answers no packet may have failed instead of having none
// left: its stream would end short, so the output fails with its reason.
bool LMuxOutput::DrainVideo(int32_t) {
  LEncodedPacket packet;
  while (videoEncoder_->GetPacket(&packet))
    if (!WritePacket(&packet, videoStream_)) return false;
  return !videoEncoder_->HasFailed() || FailEncoder(videoEncoder_->GetError(), L"The video encoder failed.");
}

bool LMuxOutput::DrainAudio() {
  LEncodedPacket packet;
  while (audioEncoder_->GetPacket(&packet))
    if (!WritePacket(&packet, audioStream_)) return false;
  return !audioEncoder_->HasFailed() || FailEncoder(audioEncoder_->GetError(), L"The audio encoder failed.");
}

bool LMuxOutput::FailEncoder(const wchar_t* reason, const wchar_t* otherwise) {
  return Fail(reason && reason[0] ? reason : otherwise);
}

bool LMuxOutput::WriteFrame(LVideoFrame* frame) {
  if (finished_ || error_[0]) return false;
  if (!videoEncoder_ || !writer_) return Fail(L"The output has no video encoder.");
  if (containerType_ == L_CONTAINER_MP4 && !firstFrameDone_) {
    firstFrameDone_ = true;
    // The video starts at 0 even when the first rendered frame comes later.
    if (frame->time > 0) {
      // The picture is encoded twice: a first frame at 400 ms goes in at 0 and again at 400, so it
      // also covers the time before it.
      const int32_t time = frame->time;
      frame->time = 0;
      const bool ok = videoEncoder_->EncodeFrame(frame) && DrainVideo(0);
      // Restored before the result is checked, so the caller's frame keeps its own time even on
      // failure.
      frame->time = time;
      // If DrainVideo has already recorded a more exact reason, Fail keeps that one.
      if (!ok) return Fail(L"The video encoder refused a frame.");
    }
  }
  lastFrameTimeMs_ = frame->time;
  if (!videoEncoder_->EncodeFrame(frame)) return Fail(L"The video encoder refused a frame.");
  // Sub-pictures due by this frame's time follow the video packets that are ready, which keeps the
  // two streams close together in the file.
  return DrainVideo(frame->time) && DrainSubpictures(frame->time);
}

bool LMuxOutput::DrainSubpictures(int32_t timeMs) {
  // Having no sub-pictures is a success, as most outputs have none.
  if (!subpictures_ || subpictures_->StreamCount() < 1) return true;
  LEncodedPacket packet;
  while (subpictures_->EncodePacket(0, timeMs, &packet))
    if (!WritePacket(&packet, L_PS_STREAM_SUBPICTURE)) return false;
  return true;
}

bool LMuxOutput::WriteSamples(const float* samples, int32_t frames) {
  if (finished_ || error_[0]) return false;
  if (!audioEncoder_ || !writer_) return Fail(L"The output has no audio encoder.");
  audioEncoder_->Begin();
  // The same block is offered again until Consumed reports it used up. Packets are drained on
  // every turn, so the encoder can hand over its output before it is given the block again.
  for (;;) {
    if (!audioEncoder_->Encode(samples, frames)) return Fail(L"The audio encoder refused the samples.");
    if (!DrainAudio()) return false;
    if (audioEncoder_->Consumed(frames)) return true;
  }
}

bool LMuxOutput::Finish() {
  // A repeated call answers the first result, so the sink, the destructor and other callers may
  // all call this.
  if (finished_) return finishResult_;
  // Set before the flush, so no frame or sample can be accepted from here on.
  finished_ = true;
  bool ok = !error_[0];
  // An encoder that failed may also answer that nothing is pending.
  if (videoEncoder_) {
    // Packets the encoder still holds must be written while the writer exists. After an earlier
    // error they are dropped, since the file will be removed anyway.
    if (ok && writer_ && videoEncoder_->HasPending()) ok = DrainVideo(lastFrameTimeMs_);
    if (ok && videoEncoder_->HasFailed()) ok = FailEncoder(videoEncoder_->GetError(), L"The video encoder failed.");
    videoEncoder_.reset();
  }
  if (audioEncoder_) {
    if (ok && writer_ && audioEncoder_->HasPending()) ok = DrainAudio();
    if (ok && audioEncoder_->HasFailed()) ok = FailEncoder(audioEncoder_->GetError(), L"The audio encoder failed.");
    audioEncoder_.reset();
  }
  if (writer_) {
    // The writer's destructor writes the index or trailer.
    writer_.reset();
  }
  // Only a file this output created is ever removed: one it could not
  // create may be somebody else's.
  if (file_ && file_->IsOpen()) {
    // Checked only after the writer is gone, because its last writes can fail too and their
    // failure shows only in the file.
    if (file_->HasFailed()) ok = Fail(file_->GetErrorText());
    const bool closed = file_->Close();  // removes a file whose write failed
    // Usually the same text as just recorded, in which case Fail ignores it.
    if (!closed) ok = Fail(file_->GetErrorText());
    // A file whose stream has a hole is removed like a cut-short one.
    if (!ok && closed) DeleteFileW(file_->GetPath());
  }
  finishResult_ = ok;
  return ok;
}

// Problems are reported through the returned output, not by a null pointer. Without a usable
// writer its container type is L_CONTAINER_NONE, and both stream functions refuse to add a stream.
LMuxOutput* CreateMuxOutput(const LVideoOutputSettings& settings, bool multiThreaded, const wchar_t* path) {
  auto* output = new LMuxOutput();
  // This reference belongs to the caller, who gives it back with Release.
  output->AddRef();
  output->settings_->Copy(settings);
  output->multiThreaded_ = multiThreaded;
  const WriterKind kind = ChooseWriter(settings);
  // Nothing is created on disk and no error is set when the settings suit none of the writers.
  if (kind == kNoWriter) return output;
  auto* file = new (std::nothrow) LMuxFileStream();
  if (!file) {
    output->Fail(L"Out of memory.");
    return output;
  }
  output->SetFile(file);
  // SetFile took a reference of its own, so the creating one is dropped; the pointer stays valid
  // below through the output.
  file->Release();
  // On failure the file is not open, so Finish will not delete whatever exists at that path.
  if (!file->Create(path)) {
    output->Fail(file->GetErrorText());
    return output;
  }
  LCodecSettings codec;
  CodecRecord(settings, &codec);
  std::unique_ptr<LContainerWriter> writer;
  switch (kind) {
    case kAvi: writer.reset(new (std::nothrow) LAviWriter(file)); break;
    case kOwnMp4: {
      LMp4WriterSettings mp4;
      mp4.videoCodec = codec.videoCodec;
      mp4.audioCodec = codec.audioCodec;
      writer.reset(new (std::nothrow) LMp4Writer(file, mp4));
      break;
    }
    case kFfmpegMuxer: {
      auto* muxer = new (std::nothrow) LFfmpegMuxer(file, MuxerSettings(settings, codec));
      if (muxer && !muxer->IsUsable()) {
        // The file already exists at this point. The recorded error makes Finish close and remove
        // it.
        output->Fail(L"The FFmpeg muxer does not write this format.");
        delete muxer;
        muxer = nullptr;
      }
      writer.reset(muxer);
      break;
    }
    case kM2ts: {
      writer.reset(new (std::nothrow) LM2tsWriter(file, M2tsOptionsFromSettings(settings, path)));
      break;
    }
    case kProgramStream: writer = CreateProgramStreamWriter(file, settings); break;
    default: break;
  }
  output->SetWriter(std::move(writer), TypeOfWriter(kind));
  return output;
}

// ---- the streams -----------------------------------------------------------

namespace {

// A frame format the encoders take: even sizes, I420.
LVideoFormat EncodedFormat(const LVideoFormat& format) {
  LVideoFormat out = format;
  const LImageInfo& in = format.frameFormat;
  out.frameFormat.Init(L_PIXEL_FORMAT_I420, RoundUpEven(in.width), RoundUpEven(in.height));
  out.frameFormat.SetPixelAspect(in.aspectNumerator, in.aspectDenominator);
  // Written as a negated comparison so that NaN is replaced as well as zero and negative rates.
  if (!(out.frameRate > 0)) out.frameRate = 30.0;
  return out;
}

}  // namespace

// In each case the encoder is made before a track is added to the writer, so an encoder that
// cannot start leaves no empty track behind. A failure comes back as a sink reference carrying a
// status, where L_SINK_COMPONENT_UNUSABLE means that no H.264 encoder could be started.
LVideoSinkRef AddVideoStream(LMuxOutput* output, const LVideoFormat& requested) {
  if (!output || !output->writer_) return LVideoSinkRef(uint8_t(L_SOURCE_UPSTREAM_FAILED));
  const LVideoOutputSettings& settings = *output->settings_;
  const LVideoFormat format = EncodedFormat(requested);
  const int32_t width = format.frameFormat.width;
  const int32_t height = format.frameFormat.height;
  // Uses the rounded size that will be encoded, not the requested one. Without multithreading
  // encoderThreads_ keeps its initial value.
  if (output->multiThreaded_) output->encoderThreads_ = MuxEncoderThreads(GetProcessorCount(), width, height);
  LCodecSettings codec;
  CodecRecord(settings, &codec);
  int32_t streamIndex = -1;
  uint8_t failure = L_SOURCE_UPSTREAM_FAILED;
  switch (output->containerType_) {
    case L_CONTAINER_AVI: {
      auto* avi = static_cast<LAviWriter*>(output->writer_.get());
      std::unique_ptr<LVideoEncoder> encoder = CreateMfH264Encoder(format, settings.aviH264.useQualityScale,
                                                                   settings.aviH264.qualityIndex,
                                                                   settings.aviH264.bitrateKbps, 77);
      // The profile given here has no effect: for AVI, CreateMuxH264Encoder uses Baseline to avoid
      // reordered pictures.
      if (!encoder) encoder = CreateMuxH264Encoder(format, settings, output->encoderThreads_, 77, false);
      if (!encoder) {
        failure = L_SINK_COMPONENT_UNUSABLE;
        break;
      }
      BITMAPINFOHEADER header = {};
      header.biSize = 40;
      header.biWidth = width;
      header.biHeight = height;
      header.biPlanes = 1;
      header.biBitCount = 12;
      // The first letter goes into the lowest byte, so the code reads H264 in the little-endian
      // file.
      header.biCompression = DWORD('H') | DWORD('2') << 8 | DWORD('6') << 16 | DWORD('4') << 24;
      // I420 takes 12 bits per pixel, one and a half bytes: 1920 x 1080 gives 3110400.
      header.biSizeImage = DWORD(width) * DWORD(height) * 3 / 2;
      streamIndex = avi->SetVideoFormat(header, format.frameRate);
      if (streamIndex >= 0) output->SetVideoEncoder(std::move(encoder), streamIndex);
      break;
    }
    case L_CONTAINER_MP4: {
      if (settings.formatId == L_OUTPUT_WINDOWS_MEDIA) {
        std::unique_ptr<LVideoEncoder> encoder = CreateMfWmvEncoder(format, codec.videoCodec,
                                                                    codec.windowsMediaBitrate);
        // The cast holds because UsesOwnMp4Writer accepts only L_OUTPUT_MP4, which leaves the
        // FFmpeg muxer as the writer for Windows Media.
        auto* muxer = static_cast<LFfmpegMuxer*>(output->writer_.get());
        if (encoder) streamIndex = muxer->AddVideoTrack(format);
        if (streamIndex >= 0) output->SetVideoEncoder(std::move(encoder), streamIndex);
        break;
      }
      // The iPod variant of MP4 is limited to Baseline (66); the others use Main (77).
      const int32_t profile = settings.formatId == L_OUTPUT_MP4 && settings.mp4IpodMuxer ? 66 : 77;
      std::unique_ptr<LVideoEncoder> encoder = CreateMfH264Encoder(format, codec.video.useQualityScale,
                                                                   codec.video.qualityIndex, codec.video.bitrateKbps,
                                                                   profile);
      if (!encoder) encoder = CreateMuxH264Encoder(format, settings, output->encoderThreads_, profile, false);
      if (!encoder) {
        failure = L_SINK_COMPONENT_UNUSABLE;
        break;
      }
      uint8_t headers[1024];
      const uint32_t headerBytes = GetMuxH264Headers(encoder.get(), headers, sizeof headers);
      if (auto* mp4 = dynamic_cast<LMp4Writer*>(output->writer_.get())) {
        // The track's avcC comes from the encoder's parameter sets, which
        // its pictures do not repeat.
        streamIndex = mp4->AddVideoTrack(format);
        if (streamIndex >= 0 && headerBytes) mp4->SetCodecPrivateData(streamIndex, headers, headerBytes);
      } else {
        // Only two writer kinds have this container type, so a writer that is not LMp4Writer must
        // be the FFmpeg muxer.
        auto* muxer = static_cast<LFfmpegMuxer*>(output->writer_.get());
        streamIndex = muxer->AddVideoTrack(format);
        if (streamIndex >= 0 && codec.videoGlobalHeader && headerBytes)
          muxer->SetCodecPrivateData(streamIndex, headers, headerBytes);
      }
      if (streamIndex >= 0) output->SetVideoEncoder(std::move(encoder), streamIndex);
      break;
    }
    case L_CONTAINER_PROGRAM_STREAM: {
      auto encoder = std::make_unique<LFfmpegMpeg2Encoder>();
      if (!encoder->Open(format.frameFormat, format.frameRate, settings.vobAverageKbps, settings.vobMaximumKbps, true,
                         2))
        break;
      // Kept for SetSubtitleSource, which needs the encoded frame size.
      output->encodedFormat_ = format;
      streamIndex = L_PS_STREAM_VIDEO;
      output->SetVideoEncoder(std::move(encoder), streamIndex);
      break;
    }
    case L_CONTAINER_M2TS: {
      std::unique_ptr<LVideoEncoder> encoder = CreateMuxH264Encoder(format, settings, output->encoderThreads_, 77,
                                                                    true);
      if (!encoder) {
        failure = L_SINK_COMPONENT_UNUSABLE;
        break;
      }
      LM2tsStreamInfo info;
      info.codec = L_CODEC_H264;
      info.frameRate = format.frameRate;
      streamIndex = static_cast<LM2tsWriter*>(output->writer_.get())->AddStream(info);
      if (streamIndex >= 0) output->SetVideoEncoder(std::move(encoder), streamIndex);
      break;
    }
    default: break;
  }
  if (streamIndex < 0 || !output->videoEncoder_) return LVideoSinkRef(failure);
  // Begun only once the stream exists. The count tells the destructor how many calls to
  // EndThreadedCodec it owes.
  BeginThreadedCodec();
  ++output->threadedCodecs_;
  return LVideoSinkRef(new LMuxVideoSink(output, format));
}

LSampleSinkRef AddAudioStream(LMuxOutput* output, int32_t sampleRate, int32_t channels) {
  if (!output || !output->writer_) return LSampleSinkRef();
  const LVideoOutputSettings& settings = *output->settings_;
  LCodecSettings codec;
  if (!CodecRecord(settings, &codec)) return LSampleSinkRef();
  // A sample rate fixed by the settings wins over that of the source.
  int32_t rate = codec.sampleRate > 0 ? codec.sampleRate : sampleRate;
  // A fixed channel count comes first, then a requested one, and last the source's count limited
  // by the codec: six source channels become two for MP3.
  int32_t count = codec.channels > 0            ? codec.channels
                  : codec.requestedChannels > 0 ? codec.requestedChannels
                                                : std::min(CodecMaxChannels(codec.audioCodec), channels);
  const bool aac = codec.audioCodec == L_CODEC_AAC && output->containerType_ == L_CONTAINER_MP4;
  // The count and rate are settled before the bit rate is worked out, because MuxAudioBitRate
  // depends on both.
  if (aac) {
    count = AacChannelCount(count);
    rate = NearestAacSampleRate(rate);
  }
  // Also protects the divisions by rate and by count further down.
  if (rate <= 0 || count <= 0) return LSampleSinkRef();
  const int32_t baseKbps = codec.audioBitrateKbps > 0 ? codec.audioBitrateKbps : codec.audio.bitrateKbps;
  const int32_t kbps = MuxAudioBitRate(codec.audio.useQualityScale, codec.audio.qualityIndex, baseKbps, count, rate,
                                       aac);
  int32_t streamIndex = -1;
  switch (output->containerType_) {
    case L_CONTAINER_AVI: {
      bool failed = false;
      std::unique_ptr<LProgramAudioEncoder> encoder(new LProgramAudioEncoder(count, rate, &failed, kbps));
      if (failed || encoder->Failed()) break;
      MPEGLAYER3WAVEFORMAT wave = {};
      wave.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
      wave.wfx.nChannels = WORD(count);
      wave.wfx.nSamplesPerSec = DWORD(rate);
      // One kilobit per second is 125 bytes per second, so 128 kbps gives 16000.
      wave.wfx.nAvgBytesPerSec = DWORD(kbps) * 125;
      wave.wfx.nBlockAlign = 1;
      wave.wfx.wBitsPerSample = 0;
      wave.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
      wave.wID = MPEGLAYER3_ID_MPEG;
      wave.fdwFlags = 4;
      // An MP3 frame of 1152 samples takes 144 x bit rate / sample rate bytes: 128 kbps at 44100
      // Hz gives 417, with the fraction dropped.
      wave.nBlockSize = WORD(int64_t(kbps) * 1000 * 144 / rate);
      wave.nFramesPerBlock = 1;
      wave.nCodecDelay = 0;
      streamIndex = static_cast<LAviWriter*>(output->writer_.get())->SetAudioFormat(&wave.wfx);
      if (streamIndex >= 0) output->SetAudioEncoder(std::move(encoder), streamIndex);
      break;
    }
    case L_CONTAINER_MP4: {
      std::unique_ptr<LAudioEncoder> encoder;
      uint8_t config[64];
      uint32_t configBytes = 0;
      if (settings.formatId == L_OUTPUT_WINDOWS_MEDIA) {
        // This encoder is given bits per second, the others in this function kilobits.
        encoder = CreateMfWmaEncoder(codec.audioCodec, rate, count, kbps * 1000);
        if (encoder) configBytes = GetMfCodecPrivateData(encoder.get(), config, sizeof config);
      } else if (codec.audioCodec == L_CODEC_MP3) {
        bool failed = false;
        std::unique_ptr<LProgramAudioEncoder> mp3(new LProgramAudioEncoder(count, rate, &failed, kbps));
        if (!failed && !mp3->Failed()) encoder = std::move(mp3);
      } else {
        encoder = CreateMfAacEncoder(rate, count, kbps, false);
        if (encoder) configBytes = GetMfCodecPrivateData(encoder.get(), config, sizeof config);
        // Media Foundation is tried first; the separate encoder program is used only when that
        // gives no encoder.
        if (!encoder) {
          wchar_t program[MAX_PATH];
          bool failed = true;
          std::unique_ptr<LProgramAudioEncoder> aacEncoder;
          if (GetEncoderProgramPath(L"aacenc3", program))
            aacEncoder.reset(LProgramAudioEncoder::CreateAac(count, rate, kbps, true, &failed));
          if (aacEncoder && !failed && !aacEncoder->Failed()) {
            // The configuration is read before the move, which leaves aacEncoder empty.
            configBytes = aacEncoder->GetCodecConfig(config, sizeof config);
            encoder = std::move(aacEncoder);
          }
        }
      }
      if (!encoder) break;
      if (auto* mp4 = dynamic_cast<LMp4Writer*>(output->writer_.get())) {
        streamIndex = mp4->AddAudioTrack(rate, count);
        if (streamIndex >= 0 && configBytes) mp4->SetCodecPrivateData(streamIndex, config, configBytes);
      } else {
        auto* muxer = static_cast<LFfmpegMuxer*>(output->writer_.get());
        streamIndex = muxer->AddAudioTrack(rate, count, kbps);
        // The configuration is passed on only where the format wants global headers; the MP4
        // writer above always gets it when there is one.
        if (streamIndex >= 0 && configBytes && codec.audioGlobalHeader)
          muxer->SetCodecPrivateData(streamIndex, config, configBytes);
      }
      if (streamIndex >= 0) output->SetAudioEncoder(std::move(encoder), streamIndex);
      break;
    }
    case L_CONTAINER_PROGRAM_STREAM: {
      // The last argument divides 96000 among the channels: 48000 for two, 16000 for six.
      auto encoder = std::make_unique<LFfmpegAc3Encoder>(rate, count, kbps, 96000 / count);
      if (!encoder->IsOpen()) break;
      streamIndex = L_PS_STREAM_AUDIO;
      output->SetAudioEncoder(std::move(encoder), streamIndex);
      break;
    }
    case L_CONTAINER_M2TS: {
      // Nothing is resampled or mixed down here, so any other rate or more than two channels gets
      // no audio sink.
      if ((rate != 48000 && rate != 96000 && rate != 192000) || count > 2) break;
      auto encoder = std::make_unique<LLpcmPacketiser>(rate, count);
      if (!encoder->IsUsable()) break;
      LM2tsStreamInfo info;
      info.codec = L_CODEC_PCM_BLURAY;
      streamIndex = static_cast<LM2tsWriter*>(output->writer_.get())->AddStream(info);
      if (streamIndex >= 0) output->SetAudioEncoder(std::move(encoder), streamIndex);
      break;
    }
    default: break;
  }
  if (streamIndex < 0 || !output->audioEncoder_) return LSampleSinkRef();
  BeginThreadedCodec();
  ++output->threadedCodecs_;
  // The sink carries the adjusted rate and channel count, which may differ from the arguments;
  // samples must be delivered in that form.
  return LSampleSinkRef::FromPointer(new LMuxAudioSink(output, rate, count));
}

// ---- the sinks -------------------------------------------------------------

LMuxVideoSink::LMuxVideoSink(LMuxOutput* output, const LVideoFormat& format) : output_(output) {
  format_ = format;
  if (output_) output_->AddRef();
}

LMuxVideoSink::~LMuxVideoSink() {
  if (output_) output_->Release();
}

bool LMuxVideoSink::WriteFrame(LCancelCheck*, LVideoFrame* frame) {
  if (HasFailed() || !output_) return false;
  if (!output_->WriteFrame(frame)) {
    // The sink stays failed after one refused frame, so later frames return early without reaching
    // the output.
    SetStatus(L_SOURCE_UPSTREAM_FAILED);
    return false;
  }
  lastFrameTime_ = frame->time;
  length_ = frame->time;
  return true;
}

// Ends the whole output, audio included, so all samples must have been written before this call.
bool LMuxVideoSink::Finish(LCancelCheck*) { return output_ && output_->Finish(); }

void LMuxVideoSink::SetDuration(int32_t ms) {
  // Has no effect once Finish has destroyed the writer, so the duration must be set before that.
  if (output_ && output_->Writer()) output_->Writer()->SetDuration(ms);
}

LMuxAudioSink::LMuxAudioSink(LMuxOutput* output, int32_t rate, int channels)
    : LSampleSink(rate, channels),
      output_(output) {
  if (output_) output_->AddRef();
}

LMuxAudioSink::~LMuxAudioSink() {
  if (output_) output_->Release();
}

void LMuxAudioSink::Write(const float* samples, int frames) {
  if (Status() != L_STREAM_GOOD || !output_ || frames <= 0) return;
  // Samples that could not be written leave a gap in the sound; the sink
  // goes bad so that the encode stops with an error.
  if (!output_->WriteSamples(samples, frames)) {
    SetStatus(L_STREAM_CANNOT_OPEN);
    return;
  }
  // Counts only blocks the output accepted in full.
  framesWritten_ += frames;
}
