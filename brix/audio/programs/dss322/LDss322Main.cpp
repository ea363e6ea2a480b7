// "dss322": the DSS decoder library, our own over FFmpeg's "dss" demuxer
// and its DSS SP and G.723.1 decoders. One decoder per process, as the
// library's interface has no handle (audio/LDictation.h describes the calls):
// DSS SP recordings give 264-sample frames at 11,025 Hz (528 bytes, 24 ms),
// G.723.1 recordings (mode 2) 240-sample frames at 8,000 Hz (480 bytes,
// 30 ms). The last frame is filled up with silence.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

namespace {

struct Dss322State {
  uint32_t* options = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  int32_t mode = 0;
  int frameSamples = 0;
  bool started = false;
  bool draining = false;
  bool ended = false;
  std::vector<int16_t> pending;  // decoded samples not yet handed out
  std::vector<int16_t> out;      // the frame handed out last

  // The file is closed when the library is unloaded, whatever state the
  // caller left the decoder in.
  ~Dss322State() { Close(); }

  void Close() {
    if (frame) av_frame_free(&frame);
    if (packet) av_packet_free(&packet);
    if (codec) avcodec_free_context(&codec);
    if (format) avformat_close_input(&format);
    stream = -1;
    started = draining = ended = false;
    pending.clear();
  }
};

Dss322State g_state;

// FFmpeg takes file names in UTF-8.
bool AnsiToUtf8(const char* ansi, std::vector<char>* utf8) {
  wchar_t wide[MAX_PATH * 2];
  if (!MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, MAX_PATH * 2)) return false;
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  utf8->resize(size_t(n));
  return WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8->data(), n, nullptr, nullptr) == n;
}

int16_t ToS16(float v) {
  const float scaled = v * 32768.0f;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return int16_t(scaled);
}

// The first channel of a decoded frame, appended as 16-bit samples.
void Append(const AVFrame* f, std::vector<int16_t>* to) {
  const int n = f->nb_samples;
  const int channels = f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : 1;
  switch (f->format) {
    case AV_SAMPLE_FMT_S16:
      for (int i = 0; i < n; ++i) to->push_back(reinterpret_cast<const int16_t*>(f->data[0])[i * channels]);
      break;
    case AV_SAMPLE_FMT_S16P:
      to->insert(to->end(), reinterpret_cast<const int16_t*>(f->data[0]),
                 reinterpret_cast<const int16_t*>(f->data[0]) + n);
      break;
    case AV_SAMPLE_FMT_FLT:
      for (int i = 0; i < n; ++i) to->push_back(ToS16(reinterpret_cast<const float*>(f->data[0])[i * channels]));
      break;
    case AV_SAMPLE_FMT_FLTP:
      for (int i = 0; i < n; ++i) to->push_back(ToS16(reinterpret_cast<const float*>(f->data[0])[i]));
      break;
    default: to->insert(to->end(), size_t(n), 0); break;
  }
}

// Decodes until a frame's worth of samples is waiting or the input ends.
void Fill() {
  Dss322State& s = g_state;
  while (!s.ended && int(s.pending.size()) < s.frameSamples) {
    const int got = avcodec_receive_frame(s.codec, s.frame);
    if (got == 0) {
      Append(s.frame, &s.pending);
      av_frame_unref(s.frame);
      continue;
    }
    if (got == AVERROR_EOF || (got != AVERROR(EAGAIN))) {
      s.ended = true;
      break;
    }
    if (s.draining) {
      s.ended = true;
      break;
    }
    const int read = av_read_frame(s.format, s.packet);
    if (read < 0) {
      // The end of the file, or a damaged block: what was read is all.
      avcodec_send_packet(s.codec, nullptr);
      s.draining = true;
      continue;
    }
    if (s.packet->stream_index == s.stream) {
      // A packet the decoder refuses is skipped; the next may decode.
      avcodec_send_packet(s.codec, s.packet);
    }
    av_packet_unref(s.packet);
  }
}

}  // namespace

extern "C" {

__declspec(dllexport) int __stdcall DSSInitDecoder(int, uint32_t* options) {
  // A library says nothing on the console of the program that loads it.
  av_log_set_level(AV_LOG_QUIET);
  g_state.Close();
  g_state.options = options;
  return 0;
}

__declspec(dllexport) int __stdcall DSSActiveFolder(const char* folder) { return folder ? 0 : 1; }

__declspec(dllexport) int __stdcall DSSActiveFile(const char* path, int32_t* durationMs, int32_t* mode) {
  Dss322State& s = g_state;
  s.Close();
  std::vector<char> utf8;
  if (!path || !AnsiToUtf8(path, &utf8)) return 1;
  const AVInputFormat* dss = av_find_input_format("dss");
  if (!dss || avformat_open_input(&s.format, utf8.data(), dss, nullptr) < 0) return 1;
  if (avformat_find_stream_info(s.format, nullptr) < 0 || s.format->nb_streams < 1) {
    s.Close();
    return 1;
  }
  s.stream = 0;
  const AVCodecParameters* par = s.format->streams[0]->codecpar;
  if (par->codec_id == AV_CODEC_ID_DSS_SP) {
    s.mode = 0;
    s.frameSamples = 264;
  } else if (par->codec_id == AV_CODEC_ID_G723_1) {
    s.mode = 2;
    s.frameSamples = 240;
  } else {
    s.Close();
    return 1;
  }
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  s.codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();
  if (!s.codec || !s.packet || !s.frame || avcodec_parameters_to_context(s.codec, par) < 0 ||
      avcodec_open2(s.codec, decoder, nullptr) < 0) {
    s.Close();
    return 1;
  }
  // The demuxer gives no duration: the file's audio bytes over the bit rate.
  int64_t ms = 0;
  if (s.format->duration > 0) {
    ms = s.format->duration / (AV_TIME_BASE / 1000);
  } else if (s.format->bit_rate > 0 && s.format->pb) {
    const int64_t size = avio_size(s.format->pb);
    if (size > 0) ms = size * 8 * 1000 / s.format->bit_rate;
  }
  if (durationMs) *durationMs = int32_t(ms > INT32_MAX ? INT32_MAX : ms);
  if (mode) *mode = s.mode;
  return 0;
}

__declspec(dllexport) int __stdcall DSSStartDecoding() {
  if (!g_state.codec) return 1;
  g_state.started = true;
  return 0;
}

__declspec(dllexport) int __stdcall DSSDecodeToPCM(const uint8_t** buffer, int32_t* longFrame) {
  Dss322State& s = g_state;
  if (buffer) *buffer = nullptr;
  if (!s.started || !buffer || !longFrame) return -1;
  Fill();
  if (s.pending.empty()) {
    // The end: the file is let go at once.
    s.Close();
    return -1;
  }
  s.out.assign(s.pending.begin(), s.pending.begin() + std::min<size_t>(s.pending.size(), size_t(s.frameSamples)));
  s.pending.erase(s.pending.begin(), s.pending.begin() + ptrdiff_t(s.out.size()));
  s.out.resize(size_t(s.frameSamples), 0);
  *buffer = reinterpret_cast<const uint8_t*>(s.out.data());
  *longFrame = s.mode == 2 ? 1 : 0;
  return 0;
}

}  // extern "C"
