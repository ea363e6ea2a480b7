// The install-on-demand decoder programs of the audio import: one source,
// built once per component with L_DECODER_NAME set to the component's name,
// each program speaking its component's command line. They decode the first
// audio stream of a file through the FFmpeg libraries (the container read
// by the demuxer the component names, never by whatever FFmpeg guesses;
// headerless formats straight through the PCM and ADPCM decoders) and write
// 16-bit PCM: a WAV file at the source's rate and channel count, or for
// "amrdec" raw little-endian samples at 8,000 Hz mono.
//
// A program that fails says why on its standard error, exits with a code
// other than 0 and leaves no output file behind.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#define L_DECODER_TEXT2(x) #x
#define L_DECODER_TEXT(x) L_DECODER_TEXT2(x)
#define L_DECODER_WIDEN2(s) L##s
#define L_DECODER_WIDEN(s) L_DECODER_WIDEN2(s)
#define L_DECODER_COMPONENT L_DECODER_WIDEN(L_DECODER_TEXT(L_DECODER_NAME))

namespace {

enum : int {
  kExitDone = 0,
  kExitUsage = 1,        // the command line is not this program's
  kExitOpen = 2,         // the file cannot be opened or holds no sound this program reads
  kExitDecode = 3,       // nothing could be decoded
  kExitWrite = 4,        // the output cannot be written
  kExitUnsupported = 5,  // no decoder here reads files of this kind
};

const wchar_t* const kName = L_DECODER_COMPONENT;

// How a component reads its command line: lone flags it accepts (and
// ignores), "-o" naming the output, "-w" naming the input, and the order of
// the plain arguments ('I' the input, 'O' the output). Without an output
// the WAV goes beside the input with the extension ".wav".
struct LDecoderCommandShape {
  const wchar_t* flags[2];
  bool outputOption;
  bool inputOption;
  const char* positions;
  bool rawOutput;  // raw 16-bit samples at 8,000 Hz mono instead of a WAV
};

struct LDecoderComponent {
  const wchar_t* name;
  LDecoderCommandShape shape;
};

const LDecoderComponent kComponents[] = {
    {L"oggdec", {{nullptr, nullptr}, true, false, "I", false}},
    {L"flacdec", {{L"-d", L"-F"}, true, false, "I", false}},
    {L"aacdec7", {{nullptr, nullptr}, false, false, "OI", false}},
    {L"alacconvert", {{nullptr, nullptr}, false, false, "IO", false}},
    {L"sd2dec", {{nullptr, nullptr}, false, false, "IO", false}},
    {L"speexdec", {{nullptr, nullptr}, false, false, "IO", false}},
    {L"opusdecoder", {{nullptr, nullptr}, false, false, "IO", false}},
    {L"mpcdec", {{nullptr, nullptr}, false, false, "IO", false}},
    {L"actdec", {{nullptr, nullptr}, false, false, "IO", false}},
    {L"shndec", {{L"-x", nullptr}, false, false, "IO", false}},
    {L"mac", {{L"-d", nullptr}, false, false, "IO", false}},
    {L"amrdec", {{nullptr, nullptr}, false, false, "IO", true}},
    {L"devoc", {{nullptr, nullptr}, false, true, "", false}},
    {L"qcpdec", {{nullptr, nullptr}, false, false, "I", false}},
    {L"soxdec", {{nullptr, nullptr}, false, false, "IO", false}},
    {L"wavpackdec", {{nullptr, nullptr}, false, false, "IO", false}},
};

// What a file is read with: the demuxers tried in turn, or a headerless
// stream of one codec at a rate and channel count.
struct LDecoderSource {
  const char* demuxers[3];
  AVCodecID rawCodec;
  int rawRate;
  int rawChannels;
};

struct LDecoderExtensionSource {
  const wchar_t* extension;
  LDecoderSource source;
};

constexpr LDecoderSource Demux(const char* a, const char* b = nullptr) {
  return {{a, b, nullptr}, AV_CODEC_ID_NONE, 0, 0};
}
// SoX's headerless formats carry no rate or channel count: like SoX, they
// are read as 8,000 Hz mono.
constexpr LDecoderSource Raw(AVCodecID codec, int rate = 8000, int channels = 1) {
  return {{nullptr, nullptr, nullptr}, codec, rate, channels};
}

// The components of one format or family; "soxdec" and "aacdec7" choose by
// extension below.
struct LDecoderComponentSource {
  const wchar_t* name;
  LDecoderSource source;
};
const LDecoderComponentSource kComponentSources[] = {
    {L"oggdec", Demux("ogg")},
    {L"flacdec", Demux("flac")},
    {L"alacconvert", Demux("caf")},
    // The data fork of a Sound Designer II file, which is all a Windows
    // file system keeps of it, is headerless big-endian 16-bit stereo
    // sound at 44,100 Hz; the rate and format lived in the resource fork.
    {L"sd2dec", Raw(AV_CODEC_ID_PCM_S16BE, 44100, 2)},
    {L"speexdec", Demux("ogg")},
    {L"opusdecoder", Demux("ogg")},
    {L"mpcdec", Demux("mpc", "mpc8")},
    {L"actdec", Demux("act")},
    {L"shndec", Demux("shn")},
    {L"mac", Demux("ape")},
    {L"amrdec", Demux("amr")},
    {L"devoc", Demux("voc")},
    {L"qcpdec", Demux("qcp")},
    {L"wavpackdec", Demux("wv")},
};

const LDecoderExtensionSource kAacSources[] = {
    {L".aac", Demux("aac", "mov")},
};

// The SoX extension list's formats that the FFmpeg libraries read. The rest
// of the list (text samples, playlists, MATLAB files, CVSD, LPC-10 and the
// older instrument formats) is refused.
const LDecoderExtensionSource kSoxSources[] = {
    {L".f32", Raw(AV_CODEC_ID_PCM_F32LE)},
    {L".f4", Raw(AV_CODEC_ID_PCM_F32LE)},
    {L".f64", Raw(AV_CODEC_ID_PCM_F64LE)},
    {L".f8", Raw(AV_CODEC_ID_PCM_F64LE)},
    {L".s8", Raw(AV_CODEC_ID_PCM_S8)},
    {L".s1", Raw(AV_CODEC_ID_PCM_S8)},
    {L".sb", Raw(AV_CODEC_ID_PCM_S8)},
    {L".s16", Raw(AV_CODEC_ID_PCM_S16LE)},
    {L".s2", Raw(AV_CODEC_ID_PCM_S16LE)},
    {L".sw", Raw(AV_CODEC_ID_PCM_S16LE)},
    {L".s24", Raw(AV_CODEC_ID_PCM_S24LE)},
    {L".s3", Raw(AV_CODEC_ID_PCM_S24LE)},
    {L".s32", Raw(AV_CODEC_ID_PCM_S32LE)},
    {L".s4", Raw(AV_CODEC_ID_PCM_S32LE)},
    {L".sl", Raw(AV_CODEC_ID_PCM_S32LE)},
    {L".u8", Raw(AV_CODEC_ID_PCM_U8)},
    {L".u1", Raw(AV_CODEC_ID_PCM_U8)},
    {L".ub", Raw(AV_CODEC_ID_PCM_U8)},
    {L".u16", Raw(AV_CODEC_ID_PCM_U16LE)},
    {L".u2", Raw(AV_CODEC_ID_PCM_U16LE)},
    {L".uw", Raw(AV_CODEC_ID_PCM_U16LE)},
    {L".u24", Raw(AV_CODEC_ID_PCM_U24LE)},
    {L".u3", Raw(AV_CODEC_ID_PCM_U24LE)},
    {L".u32", Raw(AV_CODEC_ID_PCM_U32LE)},
    {L".u4", Raw(AV_CODEC_ID_PCM_U32LE)},
    {L".ul", Raw(AV_CODEC_ID_PCM_MULAW)},
    {L".lu", Raw(AV_CODEC_ID_PCM_MULAW)},
    {L".al", Raw(AV_CODEC_ID_PCM_ALAW)},
    {L".la", Raw(AV_CODEC_ID_PCM_ALAW)},
    // CD audio: big-endian 16-bit stereo at 44,100 Hz.
    {L".cdda", Raw(AV_CODEC_ID_PCM_S16BE, 44100, 2)},
    {L".cdr", Raw(AV_CODEC_ID_PCM_S16BE, 44100, 2)},
    {L".sd2", Raw(AV_CODEC_ID_PCM_S16BE, 44100, 2)},
    // Dialogic ADPCM at its usual 8,000 Hz.
    {L".vox", Raw(AV_CODEC_ID_ADPCM_IMA_OKI)},
    {L".8svx", Demux("iff")},
    {L".amb", Demux("wav")},
    {L".wav", Demux("wav")},
    {L".wavpcm", Demux("wav")},
    {L".w64", Demux("w64")},
    {L".amr-nb", Demux("amr")},
    {L".amr-wb", Demux("amr")},
    {L".au", Demux("au")},
    {L".snd", Demux("au")},
    {L".avr", Demux("avr")},
    {L".caf", Demux("caf")},
    {L".fap", Demux("epaf")},
    {L".paf", Demux("epaf")},
    {L".flac", Demux("flac")},
    {L".gsm", Demux("gsm")},
    {L".hcom", Demux("hcom")},
    {L".ircam", Demux("ircam")},
    {L".sf", Demux("ircam")},
    {L".maud", Demux("iff")},
    {L".mp3", Demux("mp3")},
    {L".mp2", Demux("mp3")},
    {L".mp4", Demux("mov")},
    {L".m4a", Demux("mov")},
    {L".nist", Demux("nistsphere")},
    {L".sph", Demux("nistsphere")},
    {L".ogg", Demux("ogg")},
    {L".vorbis", Demux("ogg")},
    {L".pvf", Demux("pvf")},
    {L".sox", Demux("sox")},
    {L".voc", Demux("voc")},
    {L".wv", Demux("wv")},
    {L".xa", Demux("xa")},
};

void Say(const char* format, const std::string& detail) {
  char name[64];
  WideCharToMultiByte(CP_UTF8, 0, kName, -1, name, sizeof name, nullptr, nullptr);
  fprintf(stderr, "%s: ", name);
  fprintf(stderr, format, detail.c_str());
  fputc('\n', stderr);
}

std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(size_t(n - 1));
  return out;
}

wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; }

// From the last "." of the file name, lower-cased (A-Z); empty without one.
std::wstring ExtensionOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  const size_t dot = path.find_last_of(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return std::wstring();
  std::wstring extension = path.substr(dot);
  for (wchar_t& c : extension) c = LowerAscii(c);
  return extension;
}

std::wstring WithWavExtension(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  const size_t dot = path.find_last_of(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path + L".wav";
  return path.substr(0, dot) + L".wav";
}

const LDecoderComponent* FindComponent() {
  for (const LDecoderComponent& component : kComponents)
    if (wcscmp(component.name, kName) == 0) return &component;
  return nullptr;
}

// The source's reading for this component and file; false when nothing
// here reads it.
bool ChooseSource(const std::wstring& input, LDecoderSource* source) {
  const std::wstring extension = ExtensionOf(input);
  if (wcscmp(kName, L"soxdec") == 0) {
    for (const LDecoderExtensionSource& row : kSoxSources)
      if (extension == row.extension) {
        *source = row.source;
        return true;
      }
    return false;
  }
  if (wcscmp(kName, L"aacdec7") == 0) {
    *source = Demux("mov", "aac");
    for (const LDecoderExtensionSource& row : kAacSources)
      if (extension == row.extension) *source = row.source;
    return true;
  }
  for (const LDecoderComponentSource& row : kComponentSources)
    if (wcscmp(kName, row.name) == 0) {
      *source = row.source;
      return true;
    }
  return false;
}

bool IsFlag(const LDecoderCommandShape& shape, const wchar_t* argument) {
  for (const wchar_t* flag : shape.flags)
    if (flag && wcscmp(flag, argument) == 0) return true;
  return false;
}

// The input and output of the command line as the component's shape reads
// it; false for anything else (an unknown option, a missing or extra
// argument).
bool ParseCommandLine(const LDecoderCommandShape& shape, int argc, wchar_t** argv, std::wstring* input,
                      std::wstring* output) {
  std::vector<std::wstring> plain;
  bool haveInput = false, haveOutput = false;
  for (int i = 1; i < argc; ++i) {
    const wchar_t* argument = argv[i];
    if (IsFlag(shape, argument)) continue;
    if (shape.outputOption && wcscmp(argument, L"-o") == 0 && i + 1 < argc && !haveOutput) {
      *output = argv[++i];
      haveOutput = true;
      continue;
    }
    if (shape.inputOption && wcscmp(argument, L"-w") == 0 && i + 1 < argc && !haveInput) {
      *input = argv[++i];
      haveInput = true;
      continue;
    }
    if (argument[0] == L'-' || argument[0] == 0) return false;
    plain.push_back(argument);
  }
  if (plain.size() != strlen(shape.positions)) return false;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (shape.positions[i] == 'I') {
      *input = plain[i];
      haveInput = true;
    } else {
      *output = plain[i];
      haveOutput = true;
    }
  }
  if (!haveInput) return false;
  if (!haveOutput) *output = WithWavExtension(*input);
  return *input != *output;
}

// ---------------------------------------------------------------------------
// The output: 16-bit samples into a WAV file whose sizes are written at the
// end, or raw.

class LDecoderOutput {
 public:
  LDecoderOutput(const std::wstring& path, bool raw) : path_(path), raw_(raw) {}
  ~LDecoderOutput() {
    if (file_) fclose(file_);
  }

  bool Open(int rate, int channels) {
    created_ = true;
    file_ = _wfopen(path_.c_str(), L"wb");
    if (!file_) return false;
    rate_ = rate;
    channels_ = channels;
    if (raw_) return true;
    std::vector<uint8_t> header(HeaderBytes(), 0);
    return fwrite(header.data(), 1, header.size(), file_) == header.size();
  }

  bool Write(const uint8_t* data, size_t bytes) {
    // A WAV file counts its bytes in 32 bits.
    if (!raw_ && bytes > 0xFFFFFFFFull - HeaderBytes() - dataBytes_) return false;
    if (bytes && fwrite(data, 1, bytes, file_) != bytes) return false;
    dataBytes_ += bytes;
    return true;
  }

  uint64_t DataBytes() const { return dataBytes_; }

  // Writes the header with the sizes; false when the file is not whole.
  bool Finish() {
    bool ok = true;
    if (!raw_) ok = fseek(file_, 0, SEEK_SET) == 0 && WriteHeader();
    ok = fflush(file_) == 0 && ok;
    ok = fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
  }

  // Closes and deletes the file this run made: a failed decode leaves
  // nothing behind.
  void Discard() {
    if (file_) fclose(file_);
    file_ = nullptr;
    if (created_) DeleteFileW(path_.c_str());
  }

 private:
  // More than two channels need the extensible format and its speaker mask.
  bool Extensible() const { return channels_ > 2; }
  size_t HeaderBytes() const { return Extensible() ? 68 : 44; }

  bool WriteHeader() {
    std::vector<uint8_t> h;
    auto u16 = [&](uint32_t v) {
      h.push_back(uint8_t(v));
      h.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    };
    auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
    const uint32_t blockAlign = uint32_t(channels_) * 2;
    tag("RIFF");
    u32(uint32_t(HeaderBytes() - 8 + dataBytes_));
    tag("WAVE");
    tag("fmt ");
    u32(Extensible() ? 40 : 16);
    u16(Extensible() ? 0xFFFE : 1);
    u16(uint32_t(channels_));
    u32(uint32_t(rate_));
    u32(uint32_t(rate_) * blockAlign);
    u16(blockAlign);
    u16(16);
    if (Extensible()) {
      u16(22);
      u16(16);
      AVChannelLayout layout;
      av_channel_layout_default(&layout, channels_);
      const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
      av_channel_layout_uninit(&layout);
      u32(uint32_t(mask));
      // KSDATAFORMAT_SUBTYPE_PCM
      static const uint8_t kPcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
      h.insert(h.end(), kPcm, kPcm + 16);
    }
    tag("data");
    u32(uint32_t(dataBytes_));
    return fwrite(h.data(), 1, h.size(), file_) == h.size();
  }

  std::wstring path_;
  bool raw_;
  FILE* file_ = nullptr;
  bool created_ = false;
  int rate_ = 0;
  int channels_ = 0;
  uint64_t dataBytes_ = 0;
};

// ---------------------------------------------------------------------------
// Decoding.

class LDecoderRun {
 public:
  LDecoderRun(LDecoderOutput* output, bool raw) : output_(output), raw_(raw) {}
  ~LDecoderRun() {
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    av_channel_layout_uninit(&inLayout_);
    av_channel_layout_uninit(&outLayout_);
  }

  int Run(const std::wstring& input, const LDecoderSource& source) {
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_) return Failure(kExitDecode, "out of memory", std::string());
    const int opened = source.rawCodec != AV_CODEC_ID_NONE ? RunRaw(input, source) : RunDemuxed(input, source);
    if (opened != kExitDone) return opened;
    if (!Flush()) return Failure(kExitWrite, "the output could not be written", std::string());
    if (output_->DataBytes() == 0) return Failure(kExitDecode, "no sound could be decoded from \"%s\"", Utf8(input));
    if (!output_->Finish()) return Failure(kExitWrite, "the output could not be written", std::string());
    return kExitDone;
  }

 private:
  int Failure(int code, const char* format, const std::string& detail) {
    Say(format, detail);
    return code;
  }

  int RunDemuxed(const std::wstring& input, const LDecoderSource& source) {
    const std::string url = "file:" + Utf8(input);
    bool opened = false;
    for (const char* name : source.demuxers) {
      if (!name) break;
      const AVInputFormat* demuxer = av_find_input_format(name);
      if (!demuxer) continue;
      AVDictionary* options = nullptr;
      // Only the file itself is read: no references to other files or
      // addresses that a container might name.
      av_dict_set(&options, "protocol_whitelist", "file", 0);
      format_ = avformat_alloc_context();
      if (!format_) break;
      const int got = avformat_open_input(&format_, url.c_str(), demuxer, &options);
      av_dict_free(&options);
      if (got >= 0 && avformat_find_stream_info(format_, nullptr) >= 0) {
        opened = true;
        break;
      }
      avformat_close_input(&format_);
    }
    if (!opened) return Failure(kExitOpen, "\"%s\" cannot be read as a file of this kind", Utf8(input));
    const int stream = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) return Failure(kExitOpen, "\"%s\" holds no sound", Utf8(input));
    const AVCodecParameters* parameters = format_->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder) return Failure(kExitOpen, "no decoder here reads the sound of \"%s\"", Utf8(input));
    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_ || avcodec_parameters_to_context(codec_, parameters) < 0 || avcodec_open2(codec_, decoder, nullptr) < 0)
      return Failure(kExitOpen, "the decoder for \"%s\" could not be opened", Utf8(input));
    for (;;) {
      const int got = av_read_frame(format_, packet_);
      if (got == AVERROR_EOF) break;
      if (got < 0) {
        // A damaged end: keep what was decoded.
        if (output_->DataBytes() > 0) break;
        return Failure(kExitDecode, "\"%s\" could not be read", Utf8(input));
      }
      const bool ours = packet_->stream_index == stream;
      const bool ok = !ours || Decode(packet_);
      av_packet_unref(packet_);
      if (!ok) return Failure(kExitWrite, "the output could not be written", std::string());
    }
    return Decode(nullptr) ? kExitDone : Failure(kExitWrite, "the output could not be written", std::string());
  }

  // A headerless file: its bytes go to the decoder in blocks of whole
  // sample frames.
  int RunRaw(const std::wstring& input, const LDecoderSource& source) {
    const AVCodec* decoder = avcodec_find_decoder(source.rawCodec);
    if (!decoder) return Failure(kExitUnsupported, "no decoder here reads \"%s\"", Utf8(input));
    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_) return Failure(kExitDecode, "out of memory", std::string());
    codec_->sample_rate = source.rawRate;
    av_channel_layout_default(&codec_->ch_layout, source.rawChannels);
    const int bits = av_get_bits_per_sample(source.rawCodec);
    codec_->bits_per_coded_sample = bits;
    codec_->block_align = bits > 0 ? bits / 8 * source.rawChannels : 1;
    if (avcodec_open2(codec_, decoder, nullptr) < 0)
      return Failure(kExitOpen, "the decoder for \"%s\" could not be opened", Utf8(input));
    FILE* file = _wfopen(input.c_str(), L"rb");
    if (!file) return Failure(kExitOpen, "\"%s\" cannot be opened", Utf8(input));
    const size_t block = size_t(codec_->block_align > 0 ? codec_->block_align : 1) * 4096;
    bool ok = true;
    for (;;) {
      if (av_new_packet(packet_, int(block)) < 0) {
        ok = false;
        break;
      }
      size_t got = fread(packet_->data, 1, block, file);
      // A partial sample frame at the end is not sound.
      got -= got % size_t(codec_->block_align > 0 ? codec_->block_align : 1);
      if (got == 0) {
        av_packet_unref(packet_);
        break;
      }
      av_shrink_packet(packet_, int(got));
      ok = Decode(packet_);
      av_packet_unref(packet_);
      if (!ok) break;
    }
    fclose(file);
    if (ok) ok = Decode(nullptr);
    return ok ? kExitDone : Failure(kExitWrite, "the output could not be written", std::string());
  }

  // Sends the packet (null: the end) and writes every frame it gave; false
  // only when the output fails. A packet the decoder refuses is skipped.
  bool Decode(AVPacket* packet) {
    if (avcodec_send_packet(codec_, packet) < 0 && packet) return true;
    for (;;) {
      const int got = avcodec_receive_frame(codec_, frame_);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return true;  // a damaged frame is skipped
      const bool ok = Convert(frame_);
      av_frame_unref(frame_);
      if (!ok) return false;
    }
  }

  // The frame as 16-bit interleaved samples at the output's rate and
  // channel count (the first frame's, or 8,000 Hz mono for raw output).
  bool Convert(const AVFrame* frame) {
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0) return true;
    AVChannelLayout layout;
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
      av_channel_layout_default(&layout, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 1);
    else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
      return false;
    if (outRate_ == 0) {
      outRate_ = raw_ ? 8000 : frame->sample_rate;
      if (raw_)
        av_channel_layout_default(&outLayout_, 1);
      else if (av_channel_layout_copy(&outLayout_, &layout) < 0)
        return Release(&layout, false);
      if (!output_->Open(outRate_, outLayout_.nb_channels)) return Release(&layout, false);
    }
    const bool same = swr_ && frame->sample_rate == inRate_ && frame->format == inFormat_ &&
                      av_channel_layout_compare(&layout, &inLayout_) == 0;
    if (!same) {
      // The sound changed its shape: what the converter holds goes out first.
      if (swr_ && !Drain()) return Release(&layout, false);
      swr_free(&swr_);
      av_channel_layout_uninit(&inLayout_);
      if (swr_alloc_set_opts2(&swr_, &outLayout_, AV_SAMPLE_FMT_S16, outRate_, &layout, AVSampleFormat(frame->format),
                              frame->sample_rate, 0, nullptr) < 0 ||
          swr_init(swr_) < 0 || av_channel_layout_copy(&inLayout_, &layout) < 0)
        return Release(&layout, false);
      inRate_ = frame->sample_rate;
      inFormat_ = frame->format;
    }
    av_channel_layout_uninit(&layout);
    return Put(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  }

  bool Release(AVChannelLayout* layout, bool result) {
    av_channel_layout_uninit(layout);
    return result;
  }

  bool Put(const uint8_t** in, int count) {
    const int room = swr_get_out_samples(swr_, count);
    if (room < 0) return false;
    if (room == 0) return true;
    buffer_.resize(size_t(room) * 2 * size_t(outLayout_.nb_channels));
    uint8_t* out = buffer_.data();
    const int got = swr_convert(swr_, &out, room, in, count);
    if (got < 0) return false;
    return output_->Write(buffer_.data(), size_t(got) * 2 * size_t(outLayout_.nb_channels));
  }

  bool Drain() { return Put(nullptr, 0); }

  bool Flush() { return !swr_ || Drain(); }

  LDecoderOutput* output_;
  bool raw_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVChannelLayout inLayout_ = {};
  AVChannelLayout outLayout_ = {};
  int inRate_ = 0;
  int inFormat_ = -1;
  int outRate_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  av_log_set_level(AV_LOG_ERROR);
  const LDecoderComponent* component = FindComponent();
  std::wstring input, output;
  if (!component || !ParseCommandLine(component->shape, argc, argv, &input, &output)) {
    Say("%s", "the command line is not this program's");
    return kExitUsage;
  }
  LDecoderSource source;
  if (!ChooseSource(input, &source)) {
    Say("no decoder here reads \"%s\" files", Utf8(ExtensionOf(input)));
    return kExitUnsupported;
  }
  if (GetFileAttributesW(input.c_str()) == INVALID_FILE_ATTRIBUTES) {
    Say("\"%s\" does not exist", Utf8(input));
    return kExitOpen;
  }
  LDecoderOutput file(output, component->shape.rawOutput);
  int result;
  {
    LDecoderRun run(&file, component->shape.rawOutput);
    result = run.Run(input, source);
  }
  if (result != kExitDone) file.Discard();
  return result;
}
