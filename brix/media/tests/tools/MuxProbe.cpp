// Writes MP4 and AVI files with the container writers for checks by outside
// tools (check_mux_tools.py). Prints "ok" or "failed: REASON" per file.
//
//   mux_probe mp4 H264 RATE AAC OUT
//     the pictures of the Annex B stream H264 (RATE frames per second as
//     "num/den"; a line "PTS" per picture in decoding order in H264.pts, in
//     frames) and the frames of the ADTS stream AAC ("-" for none)
//   mux_probe avi-h264 H264 RATE OUT
//   mux_probe avi-raw WIDTH HEIGHT RATE FRAMES SKIP PCMRATE CHANNELS OUT
//     FRAMES bottom-up 24-bit frames (a bar that moves), the frame after
//     SKIP given a time two frames later (the gap becomes dropped frames),
//     and a 440 Hz sine as 16-bit PCM in packets of odd sizes
//   mux_probe avi-mp3 MP3 RATE BITRATE OUT
//     a few raw frames and the MPEG audio file MP3 in 300-byte packets,
//     re-chunked by the writer into blocks
//   mux_probe e2e-avi OUT
//     50 synthetic frames of 64 x 48 at 25 fps (KNumberedFrames) and 2 s of
//     a 440 Hz sine at 22,050 Hz stereo through the encode loop into an AVI
//     of DIB frames and PCM
//   mux_probe e2e-mp4 H264 AAC OUT
//     40 synthetic frames at 25 fps and a sine at 44,100 Hz stereo through
//     the encode loop into an MP4; the encoders hand out the pictures of
//     H264 (with H264.pts) and the frames of AAC in order
//   mux_probe sparse-mp4 OUT / sparse-avi OUT
//     files past 4 GiB and past the first AVI segment whose large packets
//     are never written: the file keeps holes there and only the headers,
//     small packets and indexes hold bytes
#include <windows.h>
#include <mmreg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "../KElementaryStreams.h"
#include "../KMuxSinks.h"
#include "../KNumberedFrames.h"
#include "../KProbeTools.h"
#include "media/LAviWriter.h"
#include "media/LEncodeJob.h"
#include "media/LMp4Writer.h"
#include "media/LMuxFileStream.h"

namespace {

using ktest::LoadPictures;
using ktest::ParseRate;
using ktest::Pictures;
using ktest::ReadAll;
using ktest::Report;

// Large writes are skipped: the file gets a hole where they would be.
class SparseStream : public LMuxFileStream {
 public:
  static constexpr uint32_t kSkip = 1000000;

 protected:
  uint32_t RawWrite(const void* data, uint32_t n) override {
    if (n < kSkip) return LMuxFileStream::RawWrite(data, n);
    return RawSeek(Tell() + n) ? n : 0;
  }
};

void FillPacket(LEncodedPacket* packet, uint8_t* data, size_t size, int64_t pts, int64_t dts, LRational base,
                bool key) {
  InitPacket(packet);
  packet->data = data;
  packet->size = uint32_t(size);
  packet->pts = pts;
  packet->dts = dts;
  packet->timeBase = base;
  packet->flags = key ? L_PACKET_KEY : 0;
}

int WriteMp4(const wchar_t* h264, const wchar_t* rateText, const wchar_t* aac, const wchar_t* out) {
  LRational rate;
  Pictures pictures;
  if (!ParseRate(rateText, &rate) || !LoadPictures(h264, &pictures, true)) return Report(false, L"bad input");
  std::string sound;
  std::vector<ktest::EsUnit> frames;
  ktest::AdtsFormat format;
  const bool withSound = wcscmp(aac, L"-") != 0;
  if (withSound && (!ReadAll(aac, &sound) || !ktest::SplitAdtsFrames(reinterpret_cast<const uint8_t*>(sound.data()),
                                                                     sound.size(), &frames, &format)))
    return Report(false, L"bad sound input");

  auto* stream = new LMuxFileStream();
  if (!stream->Create(out)) return Report(false, stream->GetErrorText());
  bool ok = true;
  std::wstring error;
  {
    LMp4WriterSettings settings;
    settings.audioBitRate = 64000;
    LMp4Writer writer(stream, settings);
    LVideoFormat video;
    video.frameFormat.width = 160;
    video.frameFormat.height = 120;
    video.frameRate = double(rate.num) / rate.den;
    const int32_t v = writer.AddVideoTrack(video);
    const int32_t a = withSound ? writer.AddAudioTrack(format.rate, format.channels) : -1;
    if (a >= 0) writer.SetCodecPrivateData(a, format.config, 2);
    writer.SetDuration(int64_t(pictures.units.size()) * 1000 * rate.den / rate.num);
    ok = v >= 0 && (!withSound || a >= 0) && writer.WriteHeader();
    // Interleaved as an encode would hand them over: sound up to the
    // picture's time.
    const LRational pictureBase = {rate.den, rate.num};
    size_t f = 0;
    LEncodedPacket packet;
    for (size_t i = 0; ok && i < pictures.units.size(); ++i) {
      const ktest::EsUnit& unit = pictures.units[i];
      FillPacket(&packet, reinterpret_cast<uint8_t*>(&pictures.bytes[unit.offset]), unit.size, pictures.pts[i],
                 pictures.dts[i], pictureBase, unit.key);
      ok = writer.WritePacket(&packet, v);
      // The encoder's times for sound are not consecutive; the writer
      // numbers the frames itself.
      while (ok && f < frames.size() && double(f) * 1024 / format.rate <= double(i + 1) * rate.den / rate.num) {
        FillPacket(&packet, reinterpret_cast<uint8_t*>(&sound[frames[f].offset]), frames[f].size, int64_t(f) * 977,
                   int64_t(f) * 977, {1, format.rate}, true);
        ok = writer.WritePacket(&packet, a);
        ++f;
      }
    }
    ok = writer.Close() && ok;
    error = writer.GetError();
  }
  ok = stream->Close() && ok;
  stream->Release();
  return Report(ok, error.c_str());
}

BITMAPINFOHEADER BitmapHeader(int width, int height, int bits, uint32_t compression) {
  BITMAPINFOHEADER bih = {};
  bih.biSize = sizeof bih;
  bih.biWidth = width;
  bih.biHeight = height;
  bih.biPlanes = 1;
  bih.biBitCount = WORD(bits);
  bih.biCompression = compression;
  bih.biSizeImage = DWORD(width * height * bits / 8);
  return bih;
}

constexpr uint32_t kH264 = 'H' | '2' << 8 | '6' << 16 | '4' << 24;

int WriteAviH264(const wchar_t* h264, const wchar_t* rateText, const wchar_t* out) {
  LRational rate;
  Pictures pictures;
  if (!ParseRate(rateText, &rate) || !LoadPictures(h264, &pictures, false)) return Report(false, L"bad input");
  auto* stream = new LMuxFileStream();
  if (!stream->Create(out)) return Report(false, stream->GetErrorText());
  bool ok;
  std::wstring error;
  {
    LAviWriter writer(stream);
    ok = writer.SetVideoFormat(BitmapHeader(160, 120, 12, kH264), double(rate.num) / rate.den) == 0 &&
         writer.WriteHeader();
    LEncodedPacket packet;
    for (size_t i = 0; ok && i < pictures.units.size(); ++i) {
      const ktest::EsUnit& unit = pictures.units[i];
      // Times in the stream's own base.
      FillPacket(&packet, reinterpret_cast<uint8_t*>(&pictures.bytes[unit.offset]), unit.size, int64_t(i), int64_t(i),
                 {int32_t(writer.VideoScale()), int32_t(writer.VideoRate())}, unit.key);
      ok = writer.WritePacket(&packet, 0);
    }
    ok = writer.Close() && ok;
    error = writer.GetError();
  }
  ok = stream->Close() && ok;
  stream->Release();
  return Report(ok, error.c_str());
}

// A bottom-up BGR frame: grey with a white bar at a column that moves.
std::vector<uint8_t> BarFrame(int width, int height, int index) {
  const int stride = (width * 3 + 3) & ~3;
  std::vector<uint8_t> frame(size_t(stride) * height, 64);
  const int column = (index * 7) % width;
  for (int y = 0; y < height; ++y)
    for (int x = column; x < std::min(width, column + 4); ++x)
      memset(&frame[size_t(y) * stride + size_t(x) * 3], 255, 3);
  return frame;
}

int WriteAviRaw(int width, int height, const wchar_t* rateText, int frames, int skip, int pcmRate, int channels,
                const wchar_t* out) {
  LRational rate;
  if (!ParseRate(rateText, &rate) || width <= 0 || height <= 0 || frames <= 0) return Report(false, L"bad input");
  auto* stream = new LMuxFileStream();
  if (!stream->Create(out)) return Report(false, stream->GetErrorText());
  bool ok;
  std::wstring error;
  {
    LAviWriter writer(stream);
    ok = writer.SetVideoFormat(BitmapHeader(width, height, 24, BI_RGB), double(rate.num) / rate.den) == 0;
    WAVEFORMATEX wave = {};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = WORD(channels);
    wave.nSamplesPerSec = DWORD(pcmRate);
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = WORD(channels * 2);
    wave.nAvgBytesPerSec = DWORD(pcmRate * channels * 2);
    if (channels > 0) ok = ok && writer.SetAudioFormat(&wave) == 1;
    ok = ok && writer.WriteHeader();
    const LRational base = {int32_t(writer.VideoScale()), int32_t(writer.VideoRate())};
    LEncodedPacket packet;
    int64_t written = 0;
    int64_t time = 0;
    for (int i = 0; ok && i < frames; ++i) {
      std::vector<uint8_t> frame = BarFrame(width, height, i);
      FillPacket(&packet, frame.data(), frame.size(), time, time, base, true);
      ok = writer.WritePacket(&packet, 0);
      time += i == skip ? 3 : 1;
      // Sound up to the next frame's time, in packets of odd sizes.
      const int64_t target = time * pcmRate * rate.den / rate.num;
      while (ok && channels > 0 && written < target) {
        const int64_t n = std::min<int64_t>(target - written, 331 + (written % 5) * 17);
        std::vector<int16_t> pcm(size_t(n) * channels);
        for (int64_t s = 0; s < n; ++s)
          for (int c = 0; c < channels; ++c)
            pcm[size_t(s) * channels + c] = int16_t(
                std::lround(8000 * std::sin(2 * 3.14159265358979323846 * 440 * double(written + s) / pcmRate)));
        FillPacket(&packet, reinterpret_cast<uint8_t*>(pcm.data()), pcm.size() * 2, written, written, {1, pcmRate},
                   true);
        ok = writer.WritePacket(&packet, 1);
        written += n;
      }
    }
    ok = writer.Close() && ok;
    error = writer.GetError();
  }
  ok = stream->Close() && ok;
  stream->Release();
  return Report(ok, error.c_str());
}

int WriteAviMp3(const wchar_t* mp3, int sampleRate, int kbits, const wchar_t* out) {
  std::string sound;
  if (!ReadAll(mp3, &sound) || sampleRate <= 0 || kbits <= 0) return Report(false, L"bad input");
  auto* stream = new LMuxFileStream();
  if (!stream->Create(out)) return Report(false, stream->GetErrorText());
  bool ok;
  std::wstring error;
  {
    LAviWriter writer(stream);
    ok = writer.SetVideoFormat(BitmapHeader(32, 24, 24, BI_RGB), 25) == 0;
    MPEGLAYER3WAVEFORMAT wave = {};
    wave.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    wave.wfx.nChannels = 2;
    wave.wfx.nSamplesPerSec = DWORD(sampleRate);
    wave.wfx.nAvgBytesPerSec = DWORD(kbits * 125);
    wave.wfx.nBlockAlign = 1;
    wave.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    wave.wID = MPEGLAYER3_ID_MPEG;
    wave.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    wave.nBlockSize = WORD(kbits * 1000 * 144 / sampleRate);
    wave.nFramesPerBlock = 1;
    ok = ok && writer.SetAudioFormat(&wave.wfx) == 1 && writer.WriteHeader();
    const double seconds = double(sound.size()) / (kbits * 125);
    const int frames = int(seconds * 25);
    LEncodedPacket packet;
    size_t at = 0;
    for (int i = 0; ok && i < frames; ++i) {
      std::vector<uint8_t> frame = BarFrame(32, 24, i);
      FillPacket(&packet, frame.data(), frame.size(), i, i, {1, 25}, true);
      ok = writer.WritePacket(&packet, 0);
      const size_t target = i + 1 == frames ? sound.size()
                                            : std::min(sound.size(), size_t(double(i + 1) / 25 * kbits * 125));
      while (ok && at < target) {
        const size_t n = std::min<size_t>(300, sound.size() - at);
        FillPacket(&packet, reinterpret_cast<uint8_t*>(&sound[at]), n, L_NO_PACKET_TIME, L_NO_PACKET_TIME, {1, 1},
                   true);
        ok = writer.WritePacket(&packet, 1);
        at += n;
      }
    }
    ok = writer.Close() && ok;
    error = writer.GetError();
  }
  ok = stream->Close() && ok;
  stream->Release();
  return Report(ok, error.c_str());
}

// A small packet that names itself, so that a reader can find it by its
// offset.
std::string Marker(const char* kind, int index) {
  char text[64];
  snprintf(text, sizeof text, "%s packet %08d.", kind, index);
  return text;
}

int WriteSparseMp4(const wchar_t* out, int pictures) {
  auto* stream = new SparseStream();
  if (!stream->Create(out)) return Report(false, stream->GetErrorText());
  bool ok;
  std::wstring error;
  {
    LMp4Writer writer(stream, LMp4WriterSettings());
    LVideoFormat video;
    video.frameFormat.width = 1920;
    video.frameFormat.height = 1080;
    video.frameRate = 25;
    const int32_t v = writer.AddVideoTrack(video);
    const int32_t a = writer.AddAudioTrack(48000, 2);
    // An avcC record already: the pictures are written as they are.
    const uint8_t avcc[] = {1, 0x64, 0, 0x28, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x28, 1, 0, 4, 0x68, 0xEE, 0x3C, 0x80};
    const uint8_t asc[] = {0x11, 0x90};
    ok = writer.SetCodecPrivateData(v, avcc, sizeof avcc) && writer.SetCodecPrivateData(a, asc, sizeof asc) &&
         writer.WriteHeader();
    std::vector<uint8_t> big(SparseStream::kSkip + 48577, 0);
    LEncodedPacket packet;
    for (int i = 0; ok && i < pictures; ++i) {
      FillPacket(&packet, big.data(), big.size(), i, i, {1, 25}, i % 50 == 0);
      ok = writer.WritePacket(&packet, v);
      for (int k = 0; ok && k < 2; ++k) {
        std::string marker = Marker("sound", i * 2 + k);
        FillPacket(&packet, reinterpret_cast<uint8_t*>(&marker[0]), marker.size(), 0, 0, {1, 48000}, true);
        ok = writer.WritePacket(&packet, a);
      }
    }
    ok = writer.Close() && ok;
    error = writer.GetError();
  }
  ok = stream->Close() && ok;
  stream->Release();
  return Report(ok, error.c_str());
}

int WriteSparseAvi(const wchar_t* out, int pictures) {
  auto* stream = new SparseStream();
  if (!stream->Create(out)) return Report(false, stream->GetErrorText());
  bool ok;
  std::wstring error;
  {
    LAviWriter writer(stream);
    WAVEFORMATEX wave = {};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = 1;
    wave.nSamplesPerSec = 8000;
    wave.wBitsPerSample = 8;
    wave.nBlockAlign = 1;
    wave.nAvgBytesPerSec = 8000;
    ok = writer.SetVideoFormat(BitmapHeader(1920, 1080, 12, kH264), 25) == 0 && writer.SetAudioFormat(&wave) == 1 &&
         writer.WriteHeader();
    std::vector<uint8_t> big(SparseStream::kSkip + 48577, 0);
    LEncodedPacket packet;
    for (int i = 0; ok && i < pictures; ++i) {
      FillPacket(&packet, big.data(), big.size(), i, i, {1, 25}, i % 50 == 0);
      ok = writer.WritePacket(&packet, 0);
      std::string marker = Marker("sound", i);
      FillPacket(&packet, reinterpret_cast<uint8_t*>(&marker[0]), marker.size(), 0, 0, {1, 8000}, true);
      ok = ok && writer.WritePacket(&packet, 1);
    }
    ok = writer.Close() && ok;
    error = writer.GetError();
  }
  ok = stream->Close() && ok;
  stream->Release();
  return Report(ok, error.c_str());
}

// Runs the encode loop from a synthetic source and a sine into the core's
// sinks; prints the outcome.
int RunEncode(ktest::MuxCore* core, const LVideoFormat& format, int32_t frames, int32_t rate, int channels) {
  core->AddRef();
  LEncodeJob job;
  auto* source = new ktest::KNumberedFrames(format.frameFormat.format, format.frameFormat.width,
                                            format.frameFormat.height, format.frameRate, frames);
  job.frameSource = LFrameSourceRef(source);
  job.videoSink = LVideoSinkRef(new ktest::MuxVideoSink(core, format));
  job.videoSink->SetDuration(source->GetLength());
  job.audioStream = LSampleStreamRef::FromPointer(new ktest::SineStream(rate, channels, rate * 2));
  job.audioSink = LSampleSinkRef::FromPointer(new ktest::MuxAudioSink(core, rate, channels));
  LNeverCancel never;
  const LResult result = job.Run(never);
  wchar_t message[300];
  GetEncodeJobFailureMessage(job, message, 300);
  const std::wstring error = core->Error();
  core->Release();
  if (result != L_DONE) {
    printf("failed: result %d, %ls %ls\n", int(result), message, error.c_str());
    return 0;
  }
  printf("ok\n");
  return 0;
}

int EncodeAvi(const wchar_t* out) {
  auto* stream = new LMuxFileStream();
  if (!stream->Create(out)) return Report(false, stream->GetErrorText());
  auto* writer = new LAviWriter(stream);
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGR24, 64, 48);
  format.frameRate = format.nominalRate = 25;
  WAVEFORMATEX wave = {};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = 2;
  wave.nSamplesPerSec = 22050;
  wave.wBitsPerSample = 16;
  wave.nBlockAlign = 4;
  wave.nAvgBytesPerSec = 22050 * 4;
  auto* core = new ktest::MuxCore(stream, writer);
  const bool ok = writer->SetVideoFormat(BitmapHeader(64, 48, 24, BI_RGB), 25) == 0 &&
                  writer->SetAudioFormat(&wave) == 1 && writer->WriteHeader();
  core->SetVideo(new ktest::DibEncoder(), 0);
  core->SetAudio(new ktest::PcmEncoder(2), 1);
  if (!ok) {
    core->AddRef();
    core->Release();
    return Report(false, L"the writer did not start");
  }
  return RunEncode(core, format, 50, 22050, 2);
}

int EncodeMp4(const wchar_t* h264, const wchar_t* aac, const wchar_t* out) {
  static Pictures pictures;
  static std::string sound;
  std::vector<ktest::EsUnit> frames;
  ktest::AdtsFormat adts;
  if (!LoadPictures(h264, &pictures, true) || !ReadAll(aac, &sound) ||
      !ktest::SplitAdtsFrames(reinterpret_cast<const uint8_t*>(sound.data()), sound.size(), &frames, &adts))
    return Report(false, L"bad input");
  auto* stream = new LMuxFileStream();
  if (!stream->Create(out)) return Report(false, stream->GetErrorText());
  auto* writer = new LMp4Writer(stream, LMp4WriterSettings());
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 160, 120);
  format.frameRate = format.nominalRate = 25;
  const int32_t v = writer->AddVideoTrack(format);
  const int32_t a = writer->AddAudioTrack(adts.rate, adts.channels);
  writer->SetCodecPrivateData(a, adts.config, 2);
  auto* core = new ktest::MuxCore(stream, writer);
  std::vector<ktest::PictureEncoder::Picture> list;
  for (size_t i = 0; i < pictures.units.size(); ++i)
    list.push_back({reinterpret_cast<const uint8_t*>(pictures.bytes.data()) + pictures.units[i].offset,
                    uint32_t(pictures.units[i].size), pictures.pts[i], pictures.dts[i], pictures.units[i].key});
  std::vector<ktest::FrameStreamEncoder::Frame> coded;
  for (const ktest::EsUnit& f : frames)
    coded.push_back({reinterpret_cast<const uint8_t*>(sound.data()) + f.offset, uint32_t(f.size)});
  core->SetVideo(new ktest::PictureEncoder(list, {1, 25}), v);
  core->SetAudio(new ktest::FrameStreamEncoder(coded, 1024), a);
  if (v < 0 || a < 0 || !writer->WriteHeader()) {
    core->AddRef();
    core->Release();
    return Report(false, L"the writer did not start");
  }
  return RunEncode(core, format, int32_t(pictures.units.size()), adts.rate, adts.channels);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring command = argv[1];
  if (command == L"mp4" && argc == 6) return WriteMp4(argv[2], argv[3], argv[4], argv[5]);
  if (command == L"avi-h264" && argc == 5) return WriteAviH264(argv[2], argv[3], argv[4]);
  if (command == L"avi-raw" && argc == 10)
    return WriteAviRaw(_wtoi(argv[2]), _wtoi(argv[3]), argv[4], _wtoi(argv[5]), _wtoi(argv[6]), _wtoi(argv[7]),
                       _wtoi(argv[8]), argv[9]);
  if (command == L"avi-mp3" && argc == 6) return WriteAviMp3(argv[2], _wtoi(argv[3]), _wtoi(argv[4]), argv[5]);
  if (command == L"e2e-avi" && argc == 3) return EncodeAvi(argv[2]);
  if (command == L"e2e-mp4" && argc == 5) return EncodeMp4(argv[2], argv[3], argv[4]);
  if (command == L"sparse-mp4" && argc == 4) return WriteSparseMp4(argv[3], _wtoi(argv[2]));
  if (command == L"sparse-avi" && argc == 4) return WriteSparseAvi(argv[3], _wtoi(argv[2]));
  fprintf(stderr, "mux_probe: unknown command or arguments\n");
  return 2;
}
