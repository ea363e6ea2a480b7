// Writes transport-stream tables and files for checks by outside tools
// (check_ts_tools.py). Prints "ok" or "failed: REASON".
//
//   ts_probe tables OUT
//     a PAT (programs 1 and 2), a PMT (H.264 with a registration
//     descriptor, LPCM, a program descriptor) and a SIT as 192-byte packets
//     with arrival times 1, 2, 3
//   ts_probe m2ts H264 RATE OUT
//     a BDAV stream (192-byte packets): the pictures of the Annex B stream
//     H264 (times from H264.pts, in frames at RATE "num/den") and a 1 kHz
//     sine as Blu-ray LPCM, 48,000 Hz stereo 16-bit, in 5 ms frames; the
//     clip information beside it (OUT with the extension ".clpi")
//   ts_probe ts H264 RATE MP2 GROUP OUT
//     a plain transport stream (188-byte packets): the pictures and the
//     MPEG audio frames of MP2 (48,000 Hz, 384-byte frames), GROUP frames
//     per packet (large groups pass the PES length field and are split)
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../KProbeTools.h"
#include "media/LMuxFileStream.h"
#include "media/LM2tsWriter.h"

namespace {

using ktest::Report;

int WriteTables(const wchar_t* out) {
  FILE* f = _wfopen(out, L"wb");
  if (!f) return Report(false, L"cannot create");
  uint8_t bytes[L_M2TS_PACKET_SIZE];
  LTsPacket p;
  InitTsPacket(&p, true);
  AddPatProgram(&p, 1, 0x0100);
  AddPatProgram(&p, 2, 0x0200);
  SetArrivalTime(&p, 1, 0);
  BuildPat(&p);
  fwrite(bytes, 1, SerializeTsPacket(p, bytes), f);

  InitTsPacket(&p, true);
  const uint8_t hdmv[] = {0x05, 0x04, 'H', 'D', 'M', 'V'};
  const uint8_t language[] = {0x0A, 0x04, 'e', 'n', 'g', 0x00};
  AddPmtStream(&p, 0x80, 0x1100, language, sizeof language);
  AddPmtStream(&p, 0x1B, 0x1011, hdmv, sizeof hdmv);
  SetArrivalTime(&p, 2, 0);
  p.continuity = 1;
  BuildPmt(&p, hdmv, sizeof hdmv);
  fwrite(bytes, 1, SerializeTsPacket(p, bytes), f);

  InitTsPacket(&p, true);
  SetArrivalTime(&p, 3, 0);
  BuildSit(&p);
  fwrite(bytes, 1, SerializeTsPacket(p, bytes), f);
  const bool ok = fclose(f) == 0;
  return Report(ok, L"write failed");
}

struct Item {
  int64_t time90kHz;  // decode time, for interleaving
  int stream;
  size_t index;
};

int WriteStream(bool bdav, const wchar_t* h264, const wchar_t* rateText, const wchar_t* mp2, int group,
                const wchar_t* out) {
  LRational rate;
  ktest::Pictures pictures;
  if (!ktest::ParseRate(rateText, &rate) || !ktest::LoadPictures(h264, &pictures, true))
    return Report(false, L"bad video input");
  // A picture's time base is one frame: den/num seconds.
  const LRational frameBase = {rate.den, rate.num};

  std::vector<std::vector<uint8_t>> audio;
  int64_t audioFrameTicks = 0;  // in 1/48,000 s
  if (bdav) {
    // 5 ms frames of 240 samples: the 4-byte LPCM header (payload size,
    // stereo at 48 kHz, 16 bits), then big-endian samples.
    const double seconds = double(pictures.units.size()) * rate.den / rate.num;
    const int frames = int(seconds * 200);
    for (int f = 0; f < frames; ++f) {
      std::vector<uint8_t> a = {0x03, 0xC0, 0x31, 0x40};
      for (int i = 0; i < 240; ++i) {
        const double t = double(f * 240 + i) / 48000.0;
        const int16_t v = int16_t(std::lround(std::sin(2 * 3.14159265358979 * 1000 * t) * 12000));
        for (int c = 0; c < 2; ++c) {
          a.push_back(uint8_t(uint16_t(v) >> 8));
          a.push_back(uint8_t(v));
        }
      }
      audio.push_back(std::move(a));
    }
    audioFrameTicks = 240;
  } else {
    std::string bytes;
    if (!ktest::ReadAll(mp2, &bytes)) return Report(false, L"bad audio input");
    size_t at = 0;
    std::vector<uint8_t> packet;
    int inPacket = 0;
    while (at + 384 <= bytes.size()) {
      const uint8_t* h = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
      if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return Report(false, L"audio frames are not 384 bytes");
      packet.insert(packet.end(), h, h + 384);
      at += 384;
      if (++inPacket == group) {
        audio.push_back(std::move(packet));
        packet.clear();
        inPacket = 0;
      }
    }
    if (!packet.empty()) audio.push_back(std::move(packet));
    audioFrameTicks = 1152 * group;
  }

  auto* stream = new LMuxFileStream();
  if (!stream->Create(out)) return Report(false, stream->GetErrorText());
  bool ok = true;
  std::wstring error;
  {
    LM2tsOptions options;
    options.bdav = bdav;
    options.frameRate = double(rate.num) / rate.den;
    if (bdav) options.clipInfoPath = ClipInfoPathOf(out);
    LM2tsWriter writer(stream, options);
    LM2tsStreamInfo video;
    video.codec = L_CODEC_H264;
    LM2tsStreamInfo sound;
    sound.codec = bdav ? L_CODEC_PCM_BLURAY : L_CODEC_MP2;
    const int v = writer.AddStream(video);
    const int s = writer.AddStream(sound);
    ok = v == 0 && s == 1 && writer.WriteHeader();
    std::vector<Item> items;
    for (size_t i = 0; i < pictures.units.size(); ++i)
      items.push_back({pictures.dts[i] * 90000 * rate.den / rate.num, 0, i});
    for (size_t i = 0; i < audio.size(); ++i) items.push_back({int64_t(i) * audioFrameTicks * 90000 / 48000, 1, i});
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.time90kHz < b.time90kHz; });
    for (const Item& item : items) {
      if (!ok) break;
      LEncodedPacket packet;
      InitPacket(&packet);
      if (item.stream == 0) {
        const ktest::EsUnit& u = pictures.units[item.index];
        packet.data = reinterpret_cast<uint8_t*>(&pictures.bytes[u.offset]);
        packet.size = uint32_t(u.size);
        packet.pts = pictures.pts[item.index];
        packet.dts = pictures.dts[item.index];
        packet.timeBase = frameBase;
        packet.flags = u.key ? L_PACKET_KEY : 0;
      } else {
        packet.data = audio[item.index].data();
        packet.size = uint32_t(audio[item.index].size());
        packet.pts = packet.dts = int64_t(item.index) * audioFrameTicks;
        packet.timeBase = {1, 48000};
      }
      ok = writer.WritePacket(&packet, item.stream);
      packet.data = nullptr;
    }
    if (!ok) error = writer.HasFailed() ? writer.GetError() : L"write refused";
  }
  ok = stream->Close() && ok;
  stream->Release();
  return Report(ok, error.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring command = argv[1];
  if (command == L"tables" && argc == 3) return WriteTables(argv[2]);
  if (command == L"m2ts" && argc == 5) return WriteStream(true, argv[2], argv[3], nullptr, 0, argv[4]);
  if (command == L"ts" && argc == 7) return WriteStream(false, argv[2], argv[3], argv[4], _wtoi(argv[5]), argv[6]);
  fprintf(stderr, "ts_probe: unknown command or arguments\n");
  return 2;
}
