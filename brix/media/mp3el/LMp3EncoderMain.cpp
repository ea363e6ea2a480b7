// The components "mp3el" and "mp3el2" (one program built under both names):
// MP3 through the LAME library. Raw 16-bit little-endian interleaved samples
// come in on the standard input ("-").
//
// mp3el writes a file:
//   <program> [-a] -m MODE [-p] RATECONTROL -r -x -s KHZ -S "-" "OUTPUT"
// mp3el2 writes frames for a muxer, each as a 32-bit little-endian length and
// the frame, on the standard output:
//   <program> -r -x -s KHZ [-m m|j] -S -b KBPS --cbr --nores --qorvelvideo - -
//
// Options: -m s|j|f|m stereo, joint, forced mid/side, mono (mono reads one
// channel unless -a asks to mix two down); -p CRC; --cbr with -b KBPS a
// constant rate; --abr KBPS an average rate; otherwise -V Q variable rate
// with -b KBPS its minimum; -q Q the algorithm quality; --nores frames that
// stand alone; -s the rate in kHz ("44.100"); -r and -x: the input is raw
// little-endian samples (the only input taken); -S quiet.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include <lame/lame.h>

#include "../LEncoderProgramIo.h"

using namespace lencoder_io;

namespace {

struct Options {
  wchar_t mode = L'j';
  bool downmix = false;
  bool crc = false;
  bool cbr = false;
  int abrKbps = 0;
  int kbps = 0;
  int vbrQuality = -1;
  int quality = -1;
  bool noReservoir = false;
  bool framed = false;
  int rate = 0;
  const wchar_t* input = nullptr;
  const wchar_t* output = nullptr;
};

// "44.100" as 44,100; 0 when it is not a rate.
int ParseKhz(const wchar_t* text) {
  wchar_t* end = nullptr;
  const double khz = wcstod(text, &end);
  if (!end || *end || khz <= 0 || khz > 200) return 0;
  return static_cast<int>(khz * 1000 + 0.5);
}

bool Parse(int argc, wchar_t** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const wchar_t* a = argv[i];
    const wchar_t* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (wcscmp(a, L"-m") == 0 && next && wcslen(next) == 1 && wcschr(L"sjfm", next[0]))
      o->mode = argv[++i][0];
    else if (wcscmp(a, L"-a") == 0)
      o->downmix = true;
    else if (wcscmp(a, L"-p") == 0)
      o->crc = true;
    else if (wcscmp(a, L"--cbr") == 0)
      o->cbr = true;
    else if (wcscmp(a, L"--abr") == 0 && next)
      o->abrKbps = _wtoi(argv[++i]);
    else if (wcscmp(a, L"-b") == 0 && next)
      o->kbps = _wtoi(argv[++i]);
    else if (wcscmp(a, L"-V") == 0 && next)
      o->vbrQuality = _wtoi(argv[++i]);
    else if (wcscmp(a, L"-q") == 0 && next)
      o->quality = _wtoi(argv[++i]);
    else if (wcscmp(a, L"-s") == 0 && next)
      o->rate = ParseKhz(argv[++i]);
    else if (wcscmp(a, L"--nores") == 0)
      o->noReservoir = true;
    else if (wcscmp(a, L"--qorvelvideo") == 0)
      o->framed = true;
    else if (wcscmp(a, L"-r") == 0 || wcscmp(a, L"-x") == 0 || wcscmp(a, L"-S") == 0)
      continue;
    else if (a[0] == L'-' && a[1] != 0)
      return false;  // an option not known here
    else if (!o->input)
      o->input = a;
    else if (!o->output)
      o->output = a;
    else
      return false;
  }
  return o->rate > 0 && o->input && o->output && wcscmp(o->input, L"-") == 0 &&
         (!o->framed || wcscmp(o->output, L"-") == 0);
}

// Splits the encoder's output into whole MP3 frames (the sizes follow from
// each frame's header) and writes each with its length.
class FrameSplitter {
 public:
  bool Add(const uint8_t* data, size_t n) {
    pending_.insert(pending_.end(), data, data + n);
    size_t at = 0;
    for (;;) {
      const size_t left = pending_.size() - at;
      if (left < 4) break;
      const size_t length = FrameLength(&pending_[at]);
      if (length == 0) return false;  // the encoder never gives anything else
      if (left < length) break;
      if (!WriteLengthFramed(&pending_[at], static_cast<uint32_t>(length))) return false;
      at += length;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
  }
  bool Empty() const { return pending_.empty(); }

 private:
  static size_t FrameLength(const uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1) return 0;  // layer III
    const int version = (h[1] >> 3) & 3;                                            // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    static const int kRates1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kRates2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int kFrequencies[] = {44100, 48000, 32000, 0};
    const int kbps = (version == 3 ? kRates1 : kRates2)[h[2] >> 4];
    int frequency = kFrequencies[(h[2] >> 2) & 3];
    if (version == 1 || kbps == 0 || frequency == 0) return 0;
    if (version == 2) frequency /= 2;
    if (version == 0) frequency /= 4;
    const int padding = (h[2] >> 1) & 1;
    return static_cast<size_t>((version == 3 ? 144 : 72) * kbps * 1000 / frequency + padding);
  }

  std::vector<uint8_t> pending_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options o;
  if (!Parse(argc, argv, &o)) return Fail(kBadArguments, "mp3el: bad command line");
  const bool mono = o.mode == L'm';
  const int inputChannels = mono && !o.downmix ? 1 : 2;

  lame_global_flags* lame = lame_init();
  if (!lame) return Fail(kEncoderFailed, "mp3el: the encoder did not start");
  lame_set_in_samplerate(lame, o.rate);
  lame_set_out_samplerate(lame, o.rate);
  lame_set_num_channels(lame, inputChannels);
  lame_set_mode(lame, mono ? MONO : o.mode == L's' ? STEREO : JOINT_STEREO);
  if (o.mode == L'f') lame_set_force_ms(lame, 1);
  lame_set_error_protection(lame, o.crc ? 1 : 0);
  if (o.cbr) {
    lame_set_VBR(lame, vbr_off);
    if (o.kbps > 0) lame_set_brate(lame, o.kbps);
  } else if (o.abrKbps > 0) {
    lame_set_VBR(lame, vbr_abr);
    lame_set_VBR_mean_bitrate_kbps(lame, o.abrKbps);
  } else if (o.vbrQuality >= 0) {
    lame_set_VBR(lame, vbr_default);
    lame_set_VBR_q(lame, o.vbrQuality);
    if (o.kbps > 0) lame_set_VBR_min_bitrate_kbps(lame, o.kbps);
  } else if (o.kbps > 0) {
    lame_set_brate(lame, o.kbps);
  }
  if (o.quality >= 0) lame_set_quality(lame, o.quality);
  lame_set_disable_reservoir(lame, o.noReservoir ? 1 : 0);
  // The frames for a muxer carry no information frame; a file gets one (its
  // length and seek table) written over the placeholder at the end.
  lame_set_bWriteVbrTag(lame, o.framed ? 0 : 1);
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    return Fail(kBadArguments, "mp3el: the encoder refused the settings");
  }

  FILE* file = nullptr;
  if (!o.framed) {
    file = _wfopen(o.output, L"wb");
    if (!file) {
      lame_close(lame);
      return Fail(kWriteFailed, "mp3el: the output file could not be created");
    }
  }
  FrameSplitter splitter;
  auto emit = [&](const uint8_t* data, int n) {
    if (n <= 0) return n == 0;
    return o.framed ? splitter.Add(data, static_cast<size_t>(n))
                    : fwrite(data, 1, static_cast<size_t>(n), file) == static_cast<size_t>(n);
  };

  constexpr int kFrames = 4096;
  std::vector<uint8_t> bytes(static_cast<size_t>(kFrames) * inputChannels * 2);
  std::vector<short> pcm(static_cast<size_t>(kFrames) * inputChannels);
  std::vector<uint8_t> mp3(static_cast<size_t>(kFrames) * 5 / 4 + 7200);
  int result = kDone;
  for (;;) {
    const uint32_t got = ReadInput(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const int frames = static_cast<int>(got / (2u * inputChannels));
    if (frames == 0) break;
    for (int i = 0; i < frames * inputChannels; ++i) pcm[i] = static_cast<short>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    const int n = inputChannels == 2
                      ? lame_encode_buffer_interleaved(lame, pcm.data(), frames, mp3.data(),
                                                       static_cast<int>(mp3.size()))
                      : lame_encode_buffer(lame, pcm.data(), nullptr, frames, mp3.data(), static_cast<int>(mp3.size()));
    if (n < 0) {
      result = kEncoderFailed;
      break;
    }
    if (!emit(mp3.data(), n)) {
      result = kWriteFailed;
      break;
    }
    if (got < bytes.size()) break;
  }
  if (result == kDone) {
    const int n = lame_encode_flush(lame, mp3.data(), static_cast<int>(mp3.size()));
    if (n < 0)
      result = kEncoderFailed;
    else if (!emit(mp3.data(), n))
      result = kWriteFailed;
  }
  if (result == kDone && o.framed && !splitter.Empty()) result = kEncoderFailed;
  if (result == kDone && file) {
    uint8_t tag[2880];
    const size_t n = lame_get_lametag_frame(lame, tag, sizeof tag);
    if (n > 0 && n <= sizeof tag && (fseek(file, 0, SEEK_SET) != 0 || fwrite(tag, 1, n, file) != n))
      result = kWriteFailed;
  }
  if (file && fclose(file) != 0 && result == kDone) result = kWriteFailed;
  lame_close(lame);
  return result == kWriteFailed ? Fail(result, "mp3el: the output could not be written") : result;
}
