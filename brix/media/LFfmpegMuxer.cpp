/*
 * Writes encoded video and audio into a container file through libavformat, with the bytes going
 * out through the program's own file stream. The constructor picks the format; tracks and codec
 * private data must be added before WriteHeader, which fixes the layout, and WritePacket then
 * rescales times and passes packets on. Destroying the object writes the trailer, so the file
 * stream must still be usable then. The I/O callbacks record a failure in ioFailed_, which the
 * calling methods turn into an error message.
 */
#include "media/LFfmpegMuxer.h"

#include <cmath>
#include <cstring>

#include "LFfmpegCalls.h"
#include "gen/LString.h"
#include "media/LMuxFileStream.h"

namespace {

constexpr int kIoBufferSize = 32768;

bool IsOneOf(const char* name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (!std::strcmp(name, n)) return true;
  return false;
}

}  // namespace

// Returns null when the container cannot take the chosen video codec or the id is unknown; the
// constructor then makes no context. For id 4 the PSP and iPod choices come first and skip the
// codec check, while plain MP4 requires H.264.
const char* FfmpegMuxerFormatName(const LFfmpegMuxerSettings& s) {
  const bool h264 = s.videoCodec == L_CODEC_H264;
  switch (s.formatId) {
    case 1: return "asf";
    case 4:
      if (s.pspMuxer) return "psp";
      if (s.ipodMuxer) return "ipod";
      return h264 ? "mp4" : nullptr;
    case 18: return "ipod";
    case 5: return "mov";
    case 6: return h264 ? "flv" : nullptr;
    case 15: return h264 ? "matroska" : nullptr;
    case 16: return s.videoCodec == L_CODEC_THEORA ? "ogg" : nullptr;
    case 17: return s.videoCodec == L_CODEC_VP8 ? "webm" : nullptr;
    default: return nullptr;
  }
}

LFfmpegMuxer::LFfmpegMuxer(LMuxFileStream* stream, const LFfmpegMuxerSettings& settings)
    : LContainerWriter(stream),
      settings_(settings) {
  formatName_ = FfmpegMuxerFormatName(settings);
  const LFfCalls* calls = GetFfCalls();
  if (!formatName_ || !calls) return;
  // A constructor cannot return an error, so a failure only leaves context_ null; adding tracks
  // then returns -1 and WriteHeader reports the problem.
  if (calls->avformat_alloc_output_context2(&context_, nullptr, formatName_, nullptr) < 0) context_ = nullptr;
  if (!context_ || !stream) return;
  // The path lets a muxer that rewrites its file (MP4 "faststart") read back
  // what it wrote.
  char utf8[1024];
  WideToUtf8N(sizeof utf8, utf8, stream->GetPath());
  const size_t n = std::strlen(utf8);
  // The format context owns its url and frees it with the library's allocator, so the copy must
  // come from av_malloc.
  char* url = static_cast<char*>(calls->av_malloc(n + 1));
  if (url) {
    std::memcpy(url, utf8, n + 1);
    context_->url = url;
  }
}

LFfmpegMuxer::~LFfmpegMuxer() {
  const LFfCalls* calls = GetFfCalls();
  if (!calls) return;
  // The trailer holds the index in formats such as MP4. It is written only after a complete header
  // and while the output still works. The second look at ioFailed_ catches a write that broke
  // during this very call.
  if (context_ && headerWritten_ && !ioFailed_) {
    if (calls->av_write_trailer(context_) < 0 || ioFailed_) FailWrite(L"The file's index could not be written.");
  }
  if (io_) {
    // Flush first, or bytes still in the buffer are lost. The buffer is freed through io_ because
    // the library may have replaced the one allocated in WriteHeader, and avio_context_free does
    // not free it.
    calls->avio_flush(io_);
    calls->av_freep(&io_->buffer);
    calls->avio_context_free(&io_);
  }
  if (context_) {
    // The I/O context is gone by now, so the format context must not keep pointing at it. Freeing
    // the format context also frees its streams.
    context_->pb = nullptr;
    calls->avformat_free_context(context_);
  }
}

// Adds the single video track and returns its stream index, or -1 when refused. A second track, or
// one after the header, is refused.
int32_t LFfmpegMuxer::AddVideoTrack(const LVideoFormat& format) {
  const LFfCalls* calls = GetFfCalls();
  if (!context_ || !calls || videoStream_ || headerWritten_) return -1;
  const AVCodecID id = FfmpegCodecIdFromStored(settings_.videoCodec);
  if (id == AV_CODEC_ID_NONE) return -1;
  AVStream* s = calls->avformat_new_stream(context_, nullptr);
  if (!s) return -1;
  const double fps = format.frameRate > 0 ? format.frameRate : 30.0;
  AVRational rate = FfD2Q(fps, 1001000);
  // A fraction with too large a denominator is replaced by hundredths, rounded down: 23.97612
  // becomes 2397/100. A rate such as 0.005 would then give 0/100, which the next line turns into
  // 30/1.
  if (rate.den > 65535) rate = {int(std::floor(fps * 100.0)), 100};
  if (rate.num <= 0 || rate.den <= 0) rate = {30, 1};
  AVCodecParameters* p = s->codecpar;
  p->codec_type = AVMEDIA_TYPE_VIDEO;
  p->codec_id = id;
  // Rounds odd sizes up to even, as 4:2:0 chroma covers two pixels each way: 719 becomes 720, and
  // 720 stays.
  p->width = (format.frameFormat.width + 1) & ~1;
  p->height = (format.frameFormat.height + 1) & ~1;
  p->format = AV_PIX_FMT_YUV420P;
  // The time base is the frame rate turned over, so one tick is one picture: 25/1 gives 1/25.
  s->time_base = {rate.den, rate.num};
  s->avg_frame_rate = rate;
  s->r_frame_rate = rate;
  videoTimeBase_ = {rate.den, rate.num};
  const char* tag = nullptr;
  if (!std::strcmp(formatName_, "avi") && id == AV_CODEC_ID_H264) tag = "H264";
  if (IsOneOf(formatName_, {"asf", "wmv"}))
    tag = id == AV_CODEC_ID_WMV3 ? "WMV3" : id == AV_CODEC_ID_WMV2 ? "WMV2" : id == AV_CODEC_ID_MSS2 ? "MSS2" : nullptr;
  // A tag of 0 leaves the choice to the muxer.
  p->codec_tag = tag ? MKTAG(tag[0], tag[1], tag[2], tag[3]) : 0;
  videoStream_ = s;
  videoIndex_ = s->index;
  return videoIndex_;
}

int32_t LFfmpegMuxer::AddAudioTrack(int32_t sampleRate, int32_t channels, int32_t bitRateKbps, int32_t frameSize) {
  const LFfCalls* calls = GetFfCalls();
  if (!context_ || !calls || audioStream_ || headerWritten_ || sampleRate <= 0 || channels <= 0) return -1;
  const AVCodecID id = FfmpegCodecIdFromStored(settings_.audioCodec);
  if (id == AV_CODEC_ID_NONE) return -1;
  AVStream* s = calls->avformat_new_stream(context_, nullptr);
  if (!s) return -1;
  AVCodecParameters* p = s->codecpar;
  p->codec_type = AVMEDIA_TYPE_AUDIO;
  p->codec_id = id;
  p->sample_rate = sampleRate;
  calls->av_channel_layout_default(&p->ch_layout, channels);
  p->bit_rate = settings_.formatId == 1 ? bitRateKbps : int64_t(bitRateKbps) * 1000;
  // The caller's frame size wins; otherwise the usual samples per frame of AAC or MP3 are used,
  // and 0 stands for unknown.
  p->frame_size = frameSize > 0 ? frameSize : id == AV_CODEC_ID_AAC ? 1024 : id == AV_CODEC_ID_MP3 ? 1152 : 0;
  // One tick per sample: an AAC frame of 1024 samples lasts 1024 ticks, about 21.3 ms at 48000 Hz.
  s->time_base = {1, sampleRate};
  audioStream_ = s;
  audioIndex_ = s->index;
  return audioIndex_;
}

// Stores a copy of the codec's setup data, which the muxer needs when it writes the header, so
// later calls are refused. Calling it again replaces the earlier data.
bool LFfmpegMuxer::SetCodecPrivateData(int32_t streamIndex, const uint8_t* data, uint32_t size) {
  const LFfCalls* calls = GetFfCalls();
  AVStream* s = streamIndex == videoIndex_ ? videoStream_ : streamIndex == audioIndex_ ? audioStream_ : nullptr;
  if (!s || !calls || !data || size == 0 || headerWritten_) return false;
  // FFmpeg's parsers may read past the end of extradata, so zeroed padding follows it;
  // extradata_size leaves the padding out. The old block is freed only once the new one is ready,
  // so running out of memory keeps the earlier data.
  uint8_t* copy = static_cast<uint8_t*>(calls->av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!copy) return Fail(L"Out of memory.");
  std::memcpy(copy, data, size);
  calls->av_freep(&s->codecpar->extradata);
  s->codecpar->extradata = copy;
  s->codecpar->extradata_size = int(size);
  return true;
}

int LFfmpegMuxer::WriteCallback(void* opaque, uint8_t* data, int size) {
  LFfmpegMuxer* self = static_cast<LFfmpegMuxer*>(opaque);
  if (size <= 0) return 0;
  if (self->ioFailed_ || !self->stream_) return -1;
  if (!self->stream_->WriteAll(data, uint32_t(size))) {
    // The first failure sticks: later writes and seeks are refused at once, so nothing lands after
    // a gap in the file.
    self->ioFailed_ = true;
    return -1;
  }
  return size;
}

int64_t LFfmpegMuxer::SeekCallback(void* opaque, int64_t offset, int whence) {
  LFfmpegMuxer* self = static_cast<LFfmpegMuxer*>(opaque);
  // Absolute positions only; the size query and relative moves are not
  // answered, so muxers take their forward-only road.
  if (whence != SEEK_SET || offset < 0 || self->ioFailed_ || !self->stream_) return -1;
  // Unlike a request refused above, a seek that the stream itself fails counts as an output
  // failure.
  if (!self->stream_->SeekTo(uint64_t(offset))) {
    self->ioFailed_ = true;
    return -1;
  }
  return offset;
}

bool LFfmpegMuxer::WriteHeader() {
  const LFfCalls* calls = GetFfCalls();
  if (!context_ || !calls) return Fail(L"The FFmpeg muxer has no output format for these codecs.");
  if (headerWritten_) return true;
  if (!videoStream_ && !audioStream_) return Fail(L"The output has no stream.");
  uint8_t* buffer = static_cast<uint8_t*>(calls->av_malloc(kIoBufferSize));
  if (!buffer) return Fail(L"Out of memory.");
  // The 1 opens the context for writing, and no read callback is given. The callbacks get this
  // object's address, so it must stay where it is until the destructor frees io_.
  io_ = calls->avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &LFfmpegMuxer::WriteCallback,
                                  &LFfmpegMuxer::SeekCallback);
  if (!io_) {
    // Only a successful call hands the buffer over to the I/O context, so here it still has to be
    // freed.
    calls->av_free(buffer);
    return Fail(L"Out of memory.");
  }
  context_->pb = io_;
  context_->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  // Moves the index to the front of the file when the trailer is written; this applies to "mp4"
  // only, not to its relatives "mov", "psp" and "ipod".
  if (!std::strncmp(formatName_, "mp4", 3)) calls->av_dict_set(&options, "movflags", "faststart", 0);
  const int result = calls->avformat_write_header(context_, &options);
  calls->av_dict_free(&options);
  // A failed write may not show in the result, because output is buffered, so the flag is checked
  // as well.
  if (result < 0 || ioFailed_) {
    wchar_t why[160], text[260];
    FfErrorText(result, why, 160);
    swprintf(text, 260, L"The file's header could not be written: %ls", why);
    return ioFailed_ ? FailWrite(text) : Fail(text);
  }
  headerWritten_ = true;
  return true;
}

// An empty packet counts as written. Before the header, or after an earlier failure, the call
// returns false without a new message.
bool LFfmpegMuxer::WritePacket(LEncodedPacket* packet, int32_t streamIndex) {
  if (!packet || packet->size == 0) return true;
  const LFfCalls* calls = GetFfCalls();
  if (!headerWritten_ || !calls || HasFailed()) return false;
  AVStream* s = streamIndex == videoIndex_ ? videoStream_ : streamIndex == audioIndex_ ? audioStream_ : nullptr;
  if (!s) return Fail(L"A packet came for a stream the file does not have.");
  AVPacket* p = calls->av_packet_alloc();
  if (!p) return Fail(L"Out of memory.");
  const AVRational from = {packet->timeBase.num, packet->timeBase.den};
  // A missing decoding time is taken from the presentation time, and the other way round; only
  // when both are missing does the muxer get AV_NOPTS_VALUE.
  int64_t dts = packet->dts != L_NO_PACKET_TIME ? packet->dts : packet->pts;
  int64_t pts = packet->pts != L_NO_PACKET_TIME ? packet->pts : dts;
  // Audio packets take their decoding time as presentation time: a time of
  // 0 before a later decoding time is refused by today's muxers.
  if (s == audioStream_) pts = dts;
  p->data = packet->data;
  p->size = int(packet->size);
  p->stream_index = s->index;
  // The stream's time base is read afresh because writing the header may have changed it. With
  // packets in 1/25 and a stream in 1/1000, time 10 becomes 400.
  p->pts = pts == L_NO_PACKET_TIME ? AV_NOPTS_VALUE : FfRescaleQ(pts, from, s->time_base);
  p->dts = dts == L_NO_PACKET_TIME ? AV_NOPTS_VALUE : FfRescaleQ(dts, from, s->time_base);
  p->flags = (packet->flags & L_PACKET_KEY) ? AV_PKT_FLAG_KEY : 0;
  p->pos = -1;
  const bool interleaved = IsOneOf(formatName_, {"flv", "asf", "wmv", "matroska"});
  // The interleaving call lets the library hold packets back and sort them by decoding time across
  // streams. For the other formats packets go out as they come, so the caller must deliver them in
  // order.
  const int result = interleaved ? calls->av_interleaved_write_frame(context_, p) : calls->av_write_frame(context_, p);
  // The bytes belong to the caller, so the packet lets go of them before it is freed.
  p->data = nullptr;
  p->size = 0;
  calls->av_packet_free(&p);
  // Checked before the result, so that a broken output is reported as a write failure and not as a
  // packet the muxer refused.
  if (ioFailed_) return FailWrite(L"The file could not be written.");
  if (result < 0) {
    wchar_t why[160], text[260];
    FfErrorText(result, why, 160);
    swprintf(text, 260, L"A packet could not be written to the file: %ls", why);
    return Fail(text);
  }
  return true;
}
