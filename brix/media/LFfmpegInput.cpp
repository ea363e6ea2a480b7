// The demuxer and video half of the FFmpeg readers: stream helpers, opening,
// the video decoder, picture conversion, frame timing and delivery.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "LFfmpegInputCalls.h"
#include "gen/LCancelCheck.h"
#include "gen/LSettings.h"
#include "image/LPixelFormat.h"
#include "media/LFfmpegReader.h"
#include "media/LSwfFile.h"

namespace {

constexpr AVRational kInputMicroseconds = {1, 1000000};
constexpr AVRational kInputMilliseconds = {1, 1000};
constexpr int64_t kInputTenSeconds = 10000000;

struct PixelPair {
  int ours;
  AVPixelFormat theirs;
};
constexpr PixelPair kPixelFormats[] = {
    {L_PIXEL_FORMAT_BGRA32, AV_PIX_FMT_BGRA},     {L_PIXEL_FORMAT_BGR24, AV_PIX_FMT_BGR24},
    {L_PIXEL_FORMAT_RGB565, AV_PIX_FMT_RGB565LE}, {L_PIXEL_FORMAT_ARGB1555, AV_PIX_FMT_RGB555LE},
    {L_PIXEL_FORMAT_RGB555, AV_PIX_FMT_RGB555LE}, {L_PIXEL_FORMAT_RGBA32, AV_PIX_FMT_RGBA},
    {L_PIXEL_FORMAT_RGB24, AV_PIX_FMT_RGB24},     {L_PIXEL_FORMAT_YUY2, AV_PIX_FMT_YUYV422},
    {L_PIXEL_FORMAT_I420, AV_PIX_FMT_YUV420P},    {L_PIXEL_FORMAT_I420_FULL, AV_PIX_FMT_YUVJ420P},
    {L_PIXEL_FORMAT_NV12, AV_PIX_FMT_NV12},
};

bool HasInputExtension(const wchar_t* path, const wchar_t* extension) {
  const wchar_t* dot = wcsrchr(path, L'.');
  return dot && _wcsicmp(dot, extension) == 0;
}

AVStream* InputStreamAt(AVFormatContext* context, int index) {
  if (!context || index < 0 || static_cast<unsigned>(index) >= context->nb_streams) return nullptr;
  return context->streams[index];
}

bool IsKnownInputTime(int64_t time) { return time != L_FF_NO_TIME; }

int64_t RescaleInputTime(const LFfInputCalls* calls, int64_t value, AVRational from, AVRational to, AVRounding rounding) {
  if (!IsKnownInputTime(value) || from.den == 0 || to.den == 0 || from.num == 0 || to.num == 0) return L_FF_NO_TIME;
  return calls->av_rescale_q_rnd(value, from, to, static_cast<AVRounding>(rounding | AV_ROUND_PASS_MINMAX));
}

// Microseconds to milliseconds, rounded up.
int32_t CeilMs(int64_t us) {
  int64_t ms = us >= 0 ? (us + 999) / 1000 : -((-us) / 1000);
  if (ms > INT32_MAX) ms = INT32_MAX;
  if (ms < INT32_MIN + 1) ms = INT32_MIN + 1;
  return static_cast<int32_t>(ms);
}

bool IsPlanar8BitYuv(int format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_YUV410P: return true;
    default: return false;
  }
}

// One plane blended across its rows (1, 2, 1) / 4: the two fields of an
// interlaced picture are mixed, so the combing of moving edges disappears.
void BlendPlaneRows(const uint8_t* source, int sourceStride, uint8_t* target, int targetStride, int width, int rows) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* above = source + static_cast<intptr_t>(sourceStride) * (y > 0 ? y - 1 : y);
    const uint8_t* here = source + static_cast<intptr_t>(sourceStride) * y;
    const uint8_t* below = source + static_cast<intptr_t>(sourceStride) * (y + 1 < rows ? y + 1 : y);
    uint8_t* out = target + static_cast<intptr_t>(targetStride) * y;
    for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>((above[x] + 2 * here[x] + below[x] + 2) >> 2);
  }
}

}  // namespace

// The video source over a reader: its frames, its seeks, and the output
// format the reader fixes from the first frame.
class LFfmpegVideoSource : public LFrameSource {
 public:
  LFfmpegVideoSource(LFfmpegInput* reader, int32_t length) : reader_(reader) {
    reader_->AddRef();
    length_ = length;
    format_.frameFormat = reader->GetOutputInfo();
    format_.frameRate = reader->GetFrameRate();
    format_.nominalRate = reader->GetFrameRate();
  }
  ~LFfmpegVideoSource() override {
    if (reader_->firstFrameMarker_ == this) reader_->firstFrameMarker_ = nullptr;
    reader_->Release();
  }
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    if (!frame) return false;
    const bool ok = reader_->GetFrame(cancel, frame, waitMs);
    if (!ok && length_ == L_LENGTH_UNKNOWN) {
      const int64_t end = int64_t(reader_->GetCurrentFrameTime()) + reader_->GetCurrentFrameDuration();
      length_ = end > 0 && end < L_LENGTH_UNKNOWN ? static_cast<int32_t>(end) : length_;
    }
    return ok;
  }
  bool Seek(int32_t ms) override { return reader_->Seek(ms); }
  void SetOutput(const LImageInfo& info, double rate) {
    format_.frameFormat = info;
    format_.frameRate = rate;
    format_.nominalRate = rate;
  }
  void SetLength(int32_t length) { length_ = length; }

 private:
  LFfmpegInput* reader_;
};

// Stream helpers.

bool IsFfmpegCandidate(const wchar_t* path) {
  if (!path || !path[0]) return false;
  if (HasInputExtension(path, L".jp2") || HasInputExtension(path, L".tif") || HasInputExtension(path, L".mtlp")) return false;
  if (HasInputExtension(path, L".avi"))
    return ReadAviVideoHeader(path).handler != 0x43435354;  // "TSCC" as a little-endian FourCC
  if (HasInputExtension(path, L".ram")) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char head[2] = {0, 0};
    DWORD got = 0;
    const BOOL read = ReadFile(file, head, 2, &got, nullptr);
    CloseHandle(file);
    return read && got == 2 && head[0] == '.' && (head[1] == 'r' || head[1] == 'R');
  }
  return true;
}

int FindBestVideoStream(AVFormatContext* context) {
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!calls || !context) return -1;
  const int index = calls->av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  return index >= 0 ? index : -1;
}

int GetStreamDurationMs(int index, AVFormatContext* context) {
  AVStream* stream = InputStreamAt(context, index);
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!stream || !calls) return 0;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0 && stream->time_base.den > 0 &&
      stream->time_base.num > 0) {
    const int64_t ms = RescaleInputTime(calls, stream->duration, stream->time_base, kInputMilliseconds, AV_ROUND_UP);
    return ms > INT32_MAX - 1 ? INT32_MAX - 1 : static_cast<int>(ms);
  }
  if (context->duration != AV_NOPTS_VALUE && context->duration >= 0) {
    const int64_t ms = context->duration / 1000;
    return ms > INT32_MAX - 1 ? INT32_MAX - 1 : static_cast<int>(ms);
  }
  return INT32_MAX;
}

double GetStreamFrameRate(int index, AVFormatContext* context) {
  AVStream* stream = InputStreamAt(context, index);
  if (!stream) return 30.0;
  if (context->iformat && strcmp(context->iformat->name, "avi") == 0 && stream->time_base.num > 0 &&
      stream->time_base.den > 0)
    return double(stream->time_base.den) / stream->time_base.num;
  if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) return av_q2d(stream->avg_frame_rate);
  if (stream->r_frame_rate.num > 0 && stream->r_frame_rate.den > 0) return av_q2d(stream->r_frame_rate);
  return 30.0;
}

double GetStreamRealFrameRate(int index, AVFormatContext* context) {
  AVStream* stream = InputStreamAt(context, index);
  if (stream && stream->r_frame_rate.num > 0 && stream->r_frame_rate.den > 0) return av_q2d(stream->r_frame_rate);
  return 30.0;
}

LRational GetStreamSampleAspect(int index, AVFormatContext* context) {
  AVStream* stream = InputStreamAt(context, index);
  if (!stream) return {0, 0};
  LRational aspect = {1, 1};
  if (stream->sample_aspect_ratio.num > 0 && stream->sample_aspect_ratio.den > 0)
    aspect = {stream->sample_aspect_ratio.num, stream->sample_aspect_ratio.den};
  else if (stream->codecpar && stream->codecpar->sample_aspect_ratio.num > 0 &&
           stream->codecpar->sample_aspect_ratio.den > 0)
    aspect = {stream->codecpar->sample_aspect_ratio.num, stream->codecpar->sample_aspect_ratio.den};
  ReduceFraction(&aspect);
  return aspect;
}

LRational GetStreamDisplayAspect(int index, AVFormatContext* context, int width, int height) {
  const LRational sar = GetStreamSampleAspect(index, context);
  const int64_t num = int64_t(width) * sar.num, den = int64_t(height) * sar.den;
  if (num <= 0 || den <= 0 || num > INT32_MAX || den > INT32_MAX) return {1, 1};
  LRational aspect = {static_cast<int32_t>(num), static_cast<int32_t>(den)};
  ReduceFraction(&aspect);
  return aspect;
}

int GetRotationAngle(AVFormatContext* context, int index) {
  AVStream* stream = InputStreamAt(context, index);
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!stream || !calls) return 0;
  if (AVDictionaryEntry* rotate = calls->av_dict_get(stream->metadata, "rotate", nullptr, AV_DICT_MATCH_CASE)) {
    if (strcmp(rotate->value, "90") == 0) return 90;
    if (strcmp(rotate->value, "180") == 0) return 180;
    if (strcmp(rotate->value, "270") == 0) return 270;
    return 0;
  }
  // Today's demuxers give the turn as a display matrix instead; its angle
  // is counter-clockwise.
  size_t size = 0;
  const uint8_t* matrix = calls->av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!matrix || size < 9 * sizeof(int32_t)) return 0;
  const double angle = -calls->av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (angle != angle) return 0;
  int turn = static_cast<int>(angle < 0 ? angle - 0.5 : angle + 0.5) % 360;
  if (turn < 0) turn += 360;
  return turn == 90 || turn == 180 || turn == 270 ? turn : 0;
}

int FfmpegPixelFormatOf(int format) {
  for (const PixelPair& pair : kPixelFormats)
    if (pair.ours == format) return pair.theirs;
  return -1;
}

int PixelFormatOfFfmpeg(int ffmpegFormat) {
  if (ffmpegFormat == AV_PIX_FMT_RGB555LE) return L_PIXEL_FORMAT_RGB555;
  for (const PixelPair& pair : kPixelFormats)
    if (pair.theirs == ffmpegFormat) return pair.ours;
  return -1;
}

double SwfFrameRate(uint16_t value88) {
  // An 8.8 fixed-point value: its fraction is in 256ths.
  return GetSwfFrameRate(value88);
}

// The input.

LFfmpegInput::LFfmpegInput() { output_.Reset(); }

void LFfmpegInput::AddRef() { references_.fetch_add(1); }

void LFfmpegInput::Release() {
  if (references_.fetch_sub(1) == 1) delete this;
}

LFfmpegInput::~LFfmpegInput() {
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!calls) return;
  for (AVFrame*& frame : decodeFrames_) calls->av_frame_free(&frame);
  calls->av_frame_free(&outputPicture_);
  calls->av_frame_free(&rescalePicture_);
  calls->av_frame_free(&deinterlacePicture_);
  calls->av_free(outputBuffer_);
  calls->av_free(rescaleBuffer_);
  calls->av_free(deinterlaceBuffer_);
  calls->sws_freeContext(converter_);
  calls->sws_freeContext(rescaler_);
  if (videoCodec_) {
    FfCloseCodec(videoCodec_);
    calls->avcodec_free_context(&videoCodec_);
  }
  if (format_) calls->avformat_close_input(&format_);
}

bool LFfmpegInput::Open(const wchar_t* path) {
  if (format_ || !IsFfmpegCandidate(path)) return false;
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!calls) return false;
  char utf8[4 * MAX_PATH];
  if (!WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, sizeof utf8, nullptr, nullptr)) return false;
  if (calls->avformat_open_input(&format_, utf8, nullptr, nullptr) < 0) {
    format_ = nullptr;
    return false;
  }
  if (calls->avformat_find_stream_info(format_, nullptr) < 0) {
    calls->avformat_close_input(&format_);
    return false;
  }
  if (format_->iformat && strcmp(format_->iformat->name, "swf") == 0) {
    // The demuxer knows only the embedded video; the header gives the
    // length of the whole animation.
    LSwfFile swf;
    LSwfReadOptions options;
    options.keepTags = false;
    AVStream* stream = InputStreamAt(format_, FindBestVideoStream(format_));
    LNeverCancel never;
    if (ReadSwfFile(&swf, path, never, options) != L_DONE || !stream) {
      calls->avformat_close_input(&format_);
      return false;
    }
    isSwf_ = true;
    const double rate = SwfFrameRate(swf.frameRate);
    format_->duration = static_cast<int64_t>(swf.frameCount * 1000000.0 / rate);
    stream->duration = swf.frameCount;
    stream->nb_frames = swf.frameCount;
    calls->av_add_index_entry(stream, 0, 0, 0, 0, AVINDEX_KEYFRAME);
  }
  return true;
}

bool LFfmpegInput::Seek(int32_t) { return false; }

bool LFfmpegInput::NextVideoPacket(uint32_t, bool, LFfmpegPacketInfo*) { return false; }

bool LFfmpegInput::IsOpenEnded() { return !endOfInput_; }

bool LFfmpegInput::OpenVideoDecoder() {
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!calls || !format_ || videoCodec_) return false;
  const int index = FindBestVideoStream(format_);
  AVStream* stream = InputStreamAt(format_, index);
  if (!stream || !stream->codecpar) return false;
  const AVCodec* codec = calls->avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return false;
  AVCodecContext* context = calls->avcodec_alloc_context3(codec);
  if (!context) return false;
  if (calls->avcodec_parameters_to_context(context, stream->codecpar) < 0) {
    calls->avcodec_free_context(&context);
    return false;
  }
  const int storedId = StoredCodecIdFromFfmpeg(stream->codecpar->codec_id);
  context->thread_count = ChooseCodecThreadCount(storedId);
  context->pkt_timebase = stream->time_base;
  const int width = context->width, height = context->height;
  if (FfOpenCodec(context, codec, nullptr) < 0) {
    calls->avcodec_free_context(&context);
    return false;
  }
  videoCodec_ = context;
  videoIndex_ = index;
  if (context->pix_fmt < 0) return false;

  frameRate_ = GetStreamFrameRate(index, format_);
  realFrameRate_ = GetStreamRealFrameRate(index, format_);
  decodeFrames_[0] = calls->av_frame_alloc();
  decodeFrames_[1] = calls->av_frame_alloc();
  if (!decodeFrames_[0] || !decodeFrames_[1]) return false;

  decoderFormat_ = context->pix_fmt;
  if (decoderFormat_ == AV_PIX_FMT_YUV420P10LE) WriteSettingInt(L"UsageStatsChoice", L"FMTP10LE", 1);
  int ours = PixelFormatOfFfmpeg(decoderFormat_);
  // Raw pictures may be stored bottom-up or with odd strides, and NV12 from
  // a decoder is two separate planes: both are copied into one picture of
  // ours.
  bool convert = storedId == L_CODEC_RAWVIDEO || ours == L_PIXEL_FORMAT_NV12;
  if (ours < 0) {
    if (width <= 0 || height <= 0) return false;
    ours = L_PIXEL_FORMAT_BGRA32;
    convert = true;
  }
  output_.Init(ours, width, height);
  const LRational display = GetStreamDisplayAspect(index, format_, width, height);
  const LRational pixel = SampleAspectForDisplay(width, height, display.num, display.den);
  output_.SetPixelAspect(pixel.num, pixel.den);
  if (convert) {
    const AVPixelFormat target = static_cast<AVPixelFormat>(FfmpegPixelFormatOf(ours));
    const int size = calls->av_image_get_buffer_size(target, width, height, 16);
    outputPicture_ = calls->av_frame_alloc();
    outputBuffer_ = size > 0 ? static_cast<uint8_t*>(calls->av_malloc(static_cast<size_t>(size))) : nullptr;
    if (!outputPicture_ || !outputBuffer_ ||
        calls->av_image_fill_arrays(outputPicture_->data, outputPicture_->linesize, outputBuffer_, target, width,
                                    height, 16) < 0)
      return false;
    outputPicture_->format = target;
    outputPicture_->width = width;
    outputPicture_->height = height;
    converter_ = calls->sws_getContext(width, height, static_cast<AVPixelFormat>(decoderFormat_), width, height, target,
                                       SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!converter_) return false;
    converterFormat_ = decoderFormat_;
    converterWidth_ = width;
    converterHeight_ = height;
  }
  rescalePicture_ = calls->av_frame_alloc();
  deinterlacePicture_ = calls->av_frame_alloc();
  if (!rescalePicture_ || !deinterlacePicture_) return false;
  if (format_->start_time != AV_NOPTS_VALUE) startOffset_ = -format_->start_time;
  return true;
}

LFrameSourceRef CreateFfmpegVideoSource(LFfmpegInput* reader) {
  if (!reader || !reader->IsOpen() || !reader->OpenVideoDecoder()) return LFrameSourceRef();
  const int32_t length = GetStreamDurationMs(reader->videoIndex_, reader->format_);
  LFfmpegVideoSource* source = new (std::nothrow) LFfmpegVideoSource(reader, length);
  if (!source) return LFrameSourceRef();
  reader->firstFrameMarker_ = source;
  return LFrameSourceRef(source);
}

bool LFfmpegInput::PrepareVideoOutput() {
  PrepareAudioStart();
  if (!format_) return false;
  endOfInput_ = false;
  endOfVideo_ = false;
  if (!videoCodec_) return true;
  if (!firstFrameMarker_) return false;
  if (!NextVideoPacket(L_NO_WAIT_LIMIT, false, nullptr) || !ConvertSlot(readySlot_)) return false;
  const int width = videoCodec_->width, height = videoCodec_->height;
  if (width > 0 && width < output_.width) output_.width = width;
  if (height > 0 && height < output_.height) output_.height = height;
  const LRational sar = GetStreamSampleAspect(videoIndex_, format_);
  output_.SetPixelAspect(sar.num, sar.den);
  output_.ClearPlaneStrides();
  if (IsPlanarYuvFormat(output_.format)) {
    output_.SetPlaneStrides(delivered_->linesize[0], delivered_->linesize[1], delivered_->linesize[2]);
  } else {
    output_.stride0 = delivered_->linesize[0];
    if (output_.format == L_PIXEL_FORMAT_NV12) output_.stride1 = delivered_->linesize[1];
    const int64_t row = int64_t(output_.width) * GetPixelFormatBits(output_.format) / 8;
    const int64_t stride = delivered_->linesize[0] < 0 ? -int64_t(delivered_->linesize[0]) : delivered_->linesize[0];
    if (stride < row) return false;
  }
  firstFrameMarker_->SetOutput(output_, frameRate_);
  firstFrameMarker_ = nullptr;
  return true;
}

// Decoding and timing.

int LFfmpegInput::SendVideoPacket(const AVPacket* packet) {
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!calls || !videoCodec_) return AVERROR(EINVAL);
  if (packet && packet->stream_index != videoIndex_) return AVERROR(EINVAL);
  if (packet && skipToKeyFrame_) {
    if (!(packet->flags & AV_PKT_FLAG_KEY)) {
      ++skippedPackets_;
      return 0;
    }
    skipToKeyFrame_ = false;
  }
  if (!packet && decoderDrained_) return 0;
  const int result = calls->avcodec_send_packet(videoCodec_, packet);
  if (result == AVERROR(EAGAIN)) return result;
  if (!packet) decoderDrained_ = true;
  if (packet && IsKnownInputTime(packet->dts)) lastPacketTime_ = packet->dts;
  return result == AVERROR_EOF ? 0 : result;
}

int LFfmpegInput::ReceiveVideoFrame(int64_t ownTime) {
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!calls || !videoCodec_ || !decodeFrames_[0]) return L_FF_DECODE_ERROR;
  // The picture at the target of a seek stays while the one after it is
  // decoded; every other picture may be replaced.
  int next = 1 - currentFrame_;
  AVFrame* picture = decodeFrames_[next];
  calls->av_frame_unref(picture);
  const int result = calls->avcodec_receive_frame(videoCodec_, picture);
  if (result == AVERROR(EAGAIN)) return L_FF_NEED_PACKET;
  if (result == AVERROR_EOF) return L_FF_DRAINED;
  if (result < 0) return L_FF_DECODE_ERROR;
  currentFrame_ = next;
  ++slotSerial_[next];
  if (!TimePicture(picture, ownTime)) return L_FF_DECODE_ERROR;
  if (seeking_) {
    NoteSeekPicture();
  } else if (decodedMs_ >= wantedMs_) {
    readySlot_ = currentFrame_;
    readyMs_ = decodedMs_;
    currentMs_ = decodedMs_;
    frameReady_ = true;
  }
  if (frameReady_) discontinuityCheck_ = true;
  return L_FF_FRAME;
}

int LFfmpegInput::DecodeVideoPacket(const AVPacket* packet, int64_t ownTime) {
  const int sent = SendVideoPacket(packet);
  if (sent < 0 && sent != AVERROR(EAGAIN)) return L_FF_DECODE_ERROR;
  return ReceiveVideoFrame(ownTime);
}

bool LFfmpegInput::TimePicture(AVFrame* picture, int64_t ownTime) {
  const LFfInputCalls* calls = GetFfInputCalls();
  AVStream* stream = InputStreamAt(format_, videoIndex_);
  if (!stream) return false;
  const AVRational base = stream->time_base;
  int64_t time = picture->pkt_dts;
  const bool deinterlacing = deinterlace_;
  if ((IsKnownInputTime(picture->best_effort_timestamp) && picture->best_effort_timestamp >= 0) || deinterlacing)
    time = picture->best_effort_timestamp;
  bool own = false;
  if (IsKnownInputTime(ownTime)) {
    time = ownTime;
    own = true;
  }
  // Times relative to the container's start, shifted by what the
  // corrections so far have added.
  int64_t us = IsKnownInputTime(time) ? RescaleInputTime(calls, time, base, kInputMicroseconds, AV_ROUND_NEAR_INF) : L_FF_NO_TIME;
  if (IsKnownInputTime(us)) us += startOffset_ + runningOffset_;
  if (!own && discontinuityCheck_ && IsKnownInputTime(us) && IsKnownInputTime(expectedTime_)) {
    int64_t threshold = 1;
    if (format_->iformat && strstr(format_->iformat->name, "matroska"))
      threshold = kInputTenSeconds;
    else if (stream->r_frame_rate.num > 0 && stream->r_frame_rate.den > 0)
      threshold = int64_t(stream->r_frame_rate.den) * 3000000 / stream->r_frame_rate.num;
    if (us < expectedTime_ - kInputTenSeconds || (IsKnownInputTime(lastTime_) && us < lastTime_ - threshold)) {
      const int64_t shift = expectedTime_ - us;
      runningOffset_ += shift;
      us += shift;
    }
  }
  if (!own && !firstFrameRebased_ && IsKnownInputTime(us) && (us > kInputTenSeconds || us < -kInputTenSeconds)) {
    // Files whose timestamps start late begin at 0.
    runningOffset_ -= us;
    us = 0;
  }
  if (!own) firstFrameRebased_ = true;
  const bool known = IsKnownInputTime(us);
  if (!known) us = IsKnownInputTime(expectedTime_) ? expectedTime_ : 0;
  lastTime_ = us;
  int64_t durationUs = 0;
  if (picture->pkt_duration > 0)
    durationUs = RescaleInputTime(calls, picture->pkt_duration, base, kInputMicroseconds, AV_ROUND_UP);
  else if (realFrameRate_ > 0)
    durationUs = static_cast<int64_t>(1000000.0 / realFrameRate_ + 0.5);
  currentDurationMs_ = CeilMs(durationUs);
  expectedTime_ = IsKnownInputTime(us) ? us + durationUs : L_FF_NO_TIME;
  decodedMs_ = known ? CeilMs(us) : IsKnownInputTime(us) ? static_cast<int32_t>((us + 500) / 1000) : 0;
  decodedDts_ = IsKnownInputTime(time) ? time : L_FF_NO_TIME;
  decodedPosition_ = picture->pkt_pos;
  return true;
}

void LFfmpegInput::NoteSeekPicture() {
  if (decodedMs_ < seekTargetMs_) {
    haveAtTarget_ = true;
    atTargetSlot_ = currentFrame_;
    atTargetMs_ = decodedMs_;
    return;
  }
  if (decodedMs_ == seekTargetMs_) {
    haveAtTarget_ = true;
    atTargetSlot_ = currentFrame_;
    atTargetMs_ = decodedMs_;
    haveAfterTarget_ = false;
  } else {
    haveAfterTarget_ = true;
    afterTargetSlot_ = currentFrame_;
    afterTargetMs_ = decodedMs_;
  }
  frameReady_ = true;
  currentMs_ = seekTargetMs_;
}

void LFfmpegInput::FlushVideoDecoder() {
  const LFfInputCalls* calls = GetFfInputCalls();
  if (calls && videoCodec_) calls->avcodec_flush_buffers(videoCodec_);
  decoderDrained_ = false;
  ResetTimestampState();
}

void LFfmpegInput::ResetTimestampState() {
  // The running offset stays: it carries the late-start and wrap
  // corrections, which later frames of the same file need as well.
  lastTime_ = L_FF_NO_TIME;
  expectedTime_ = L_FF_NO_TIME;
  discontinuityCheck_ = false;
  lastPacketTime_ = L_FF_NO_TIME;
}

// Conversion and delivery.

bool LFfmpegInput::RescaleIfNeeded(const AVFrame* source, const AVFrame** result) {
  *result = source;
  if (!outputFixed_) {
    for (int i = 0; i < 4; ++i) firstStrides_[i] = source->linesize[i];
    firstHeight_ = source->height;
  }
  bool differs = source->height != firstHeight_ || source->width < output_.width || source->format != decoderFormat_;
  for (int i = 0; i < 4 && !differs; ++i) differs = source->linesize[i] != firstStrides_[i];
  if (!differs) return true;
  const LFfInputCalls* calls = GetFfInputCalls();
  const int width = output_.width > 0 ? output_.width : source->width;
  const int height = output_.height > 0 ? output_.height : source->height;
  const AVPixelFormat target = static_cast<AVPixelFormat>(decoderFormat_);
  if (!rescaleBuffer_) {
    const int size = calls->av_image_get_buffer_size(target, width, height, 16);
    rescaleBuffer_ = size > 0 ? static_cast<uint8_t*>(calls->av_malloc(static_cast<size_t>(size))) : nullptr;
    if (!rescaleBuffer_ || calls->av_image_fill_arrays(rescalePicture_->data, rescalePicture_->linesize, rescaleBuffer_,
                                                       target, width, height, 16) < 0)
      return false;
    rescalePicture_->format = target;
    rescalePicture_->width = width;
    rescalePicture_->height = height;
  }
  if (!rescaler_ || rescaleFormat_ != source->format || rescaleWidth_ != source->width ||
      rescaleHeight_ != source->height) {
    calls->sws_freeContext(rescaler_);
    rescaler_ = calls->sws_getContext(source->width, source->height, static_cast<AVPixelFormat>(source->format), width,
                                      height, target, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    rescaleFormat_ = source->format;
    rescaleWidth_ = source->width;
    rescaleHeight_ = source->height;
  }
  if (!rescaler_ || calls->sws_scale(rescaler_, source->data, source->linesize, 0, source->height,
                                     rescalePicture_->data, rescalePicture_->linesize) <= 0)
    return false;
  rescalePicture_->interlaced_frame = source->interlaced_frame;
  rescalePicture_->top_field_first = source->top_field_first;
  *result = rescalePicture_;
  return true;
}

bool LFfmpegInput::DeinterlaceIfNeeded(const AVFrame* source, const AVFrame** result) {
  *result = source;
  if (!source->interlaced_frame || !IsPlanar8BitYuv(source->format)) return true;
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!deinterlaceBuffer_) {
    if (outputFixed_) return true;  // only a stream interlaced from its first picture is deinterlaced
    const AVPixelFormat format = static_cast<AVPixelFormat>(source->format);
    const int size = calls->av_image_get_buffer_size(format, source->width, source->height, 16);
    deinterlaceBuffer_ = size > 0 ? static_cast<uint8_t*>(calls->av_malloc(static_cast<size_t>(size))) : nullptr;
    if (!deinterlaceBuffer_ ||
        calls->av_image_fill_arrays(deinterlacePicture_->data, deinterlacePicture_->linesize, deinterlaceBuffer_,
                                    format, source->width, source->height, 16) < 0) {
      calls->av_free(deinterlaceBuffer_);
      deinterlaceBuffer_ = nullptr;
      return true;
    }
    deinterlacePicture_->format = format;
    deinterlacePicture_->width = source->width;
    deinterlacePicture_->height = source->height;
    deinterlace_ = true;
  }
  if (source->format != deinterlacePicture_->format || source->width != deinterlacePicture_->width ||
      source->height != deinterlacePicture_->height)
    return true;
  const AVPixFmtDescriptor* descriptor = calls->av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source->format));
  if (!descriptor) return true;
  for (int plane = 0; plane < 3; ++plane) {
    const int shiftX = plane ? descriptor->log2_chroma_w : 0, shiftY = plane ? descriptor->log2_chroma_h : 0;
    const int width = (source->width + (1 << shiftX) - 1) >> shiftX;
    const int rows = (source->height + (1 << shiftY) - 1) >> shiftY;
    BlendPlaneRows(source->data[plane], source->linesize[plane], deinterlacePicture_->data[plane],
                   deinterlacePicture_->linesize[plane], width, rows);
  }
  *result = deinterlacePicture_;
  return true;
}

bool LFfmpegInput::ConvertDecodedFrame() { return ConvertSlot(currentFrame_); }

bool LFfmpegInput::ConvertSlot(int slot) {
  const LFfInputCalls* calls = GetFfInputCalls();
  if (delivered_ && slot == convertedSlot_ && slotSerial_[slot] == convertedSerial_) return true;
  delivered_ = nullptr;
  if (!calls || slot < 0 || slot > 1 || !decodeFrames_[slot] || !decodeFrames_[slot]->data[0]) return false;
  const AVFrame* picture = decodeFrames_[slot];
  if (!RescaleIfNeeded(picture, &picture)) return false;
  if (!DeinterlaceIfNeeded(picture, &picture)) return false;
  if (outputPicture_) {
    if (!converter_ || converterFormat_ != picture->format || converterWidth_ != picture->width ||
        converterHeight_ != picture->height) {
      calls->sws_freeContext(converter_);
      converter_ = calls->sws_getContext(picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                                         outputPicture_->width, outputPicture_->height,
                                         static_cast<AVPixelFormat>(outputPicture_->format), SWS_FAST_BILINEAR, nullptr,
                                         nullptr, nullptr);
      converterFormat_ = picture->format;
      converterWidth_ = picture->width;
      converterHeight_ = picture->height;
    }
    if (!converter_ || calls->sws_scale(converter_, picture->data, picture->linesize, 0, picture->height,
                                        outputPicture_->data, outputPicture_->linesize) <= 0)
      return false;
    picture = outputPicture_;
  }
  delivered_ = picture;
  convertedSlot_ = slot;
  convertedSerial_ = slotSerial_[slot];
  outputFixed_ = true;
  return true;
}

bool LFfmpegInput::DeliverPicture(LVideoFrame* frame, int32_t timeMs) {
  if (!frame || !delivered_ || !delivered_->data[0] || output_.format < 0) return false;
  LImageInfo header = output_;
  LImage& image = frame->image;
  if (IsPlanarYuvFormat(header.format)) {
    if (delivered_->linesize[0] <= 0 || delivered_->linesize[1] <= 0 || delivered_->linesize[2] <= 0) return false;
    planeTable_[0] = delivered_->data[0];
    planeTable_[1] = delivered_->data[1];
    planeTable_[2] = delivered_->data[2];
    header.layout = 1;
    header.ClearPlaneStrides();
    header.SetPlaneStrides(delivered_->linesize[0], delivered_->linesize[1], delivered_->linesize[2]);
    LImageStore* store = image.GetStore();
    if (!(store && store->kind == L_IMAGE_STORE_BORROWED && store->data == reinterpret_cast<uint8_t*>(planeTable_))) {
      image.Clear();
      store = new (std::nothrow) LBorrowedImageStore(planeTable_);
      if (!store) return false;
      image.AttachStoreWithStrides(header, store, header.stride0, header.stride1, header.stride2);
    }
    image.SetLayout(header.format, header.width, header.height, header.stride0, header.stride1, header.stride2, 1);
    static_cast<LImageInfo&>(image).aspectNumerator = header.aspectNumerator;
    static_cast<LImageInfo&>(image).aspectDenominator = header.aspectDenominator;
  } else {
    if (delivered_->linesize[0] <= 0) return false;
    header.layout = 0;
    header.ClearPlaneStrides();
    header.stride0 = delivered_->linesize[0];
    if (header.format == L_PIXEL_FORMAT_NV12) header.stride1 = header.stride2 = delivered_->linesize[1];
    LImageStore* store = image.GetStore();
    if (!(store && store->kind == L_IMAGE_STORE_BORROWED && store->data == delivered_->data[0])) {
      image.Clear();
      store = new (std::nothrow) LBorrowedImageStore(delivered_->data[0]);
      if (!store) return false;
    }
    image.AttachStoreWithStrides(header, store, header.stride0, header.stride1, header.stride2);
  }
  if (!image.StridesHoldRows()) return false;
  frame->time = timeMs;
  frame->aux = 0;
  return true;
}
