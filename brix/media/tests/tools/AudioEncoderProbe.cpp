// Encodes two seconds of a 440 Hz tone through the encoder programs, the
// AC-3 encoder and the MP3 file sink for checks by outside tools
// (check_audio_encoders.py). Prints "ok PACKETS" or "failed: REASON".
//
//   audio_encoder_probe aac RATE CHANNELS KBPS OUT   raw frames of "aacenc3",
//     each given the ADTS header of the encoder's AudioSpecificConfig
//   audio_encoder_probe amr BITRATE OUT              "amrenc2": the AMR file
//     header and the frames
//   audio_encoder_probe mp3 RATE CHANNELS KBPS OUT   the frames of "mp3el2"
//   audio_encoder_probe ac3 RATE CHANNELS KBPS OUT   the frames of the AC-3
//     encoder
//   audio_encoder_probe mp3file RATE CHANNELS KBPS OUT  an MP3 file of CBR
//     KBPS through the "mp3el" sink (PACKETS is 0)
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "../../../audio/tests/LTestSampleStreams.h"
#include "audio/LMp3Encoder.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "media/LProgramAudioEncoder.h"
#include "product/LProductServices.h"

namespace {

int Failed(const char* reason) {
  printf("failed: %s\n", reason);
  return 1;
}

std::vector<float> Tone(int32_t rate, int channels) {
  std::vector<float> samples(size_t(rate) * 2 * channels);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.5f * float(std::sin(2 * 3.14159265358979 * 440 * double(i / channels) / rate));
  return samples;
}

// ADTS header of a raw AAC frame from the AudioSpecificConfig.
std::string Adts(const uint8_t config[2], uint32_t payload) {
  const int index = (config[0] & 7) << 1 | config[1] >> 7;
  const int channels = (config[1] >> 3) & 15;
  const uint32_t length = payload + 7;
  std::string h(7, '\0');
  h[0] = char(0xFF);
  h[1] = char(0xF1);
  h[2] = char(1 << 6 | index << 2 | (channels >> 2 & 1));
  h[3] = char((channels & 3) << 6 | (length >> 11 & 3));
  h[4] = char(length >> 3 & 0xFF);
  h[5] = char((length & 7) << 5 | 0x1F);
  h[6] = char(0xFC);
  return h;
}

// Feeds the tone in blocks of a tenth of a second, draining packets after
// each, then flushes; the bytes of the file go to out.
int Encode(LAudioEncoder* encoder, int32_t rate, int channels, const std::wstring& path, const std::string& header,
           const uint8_t* adtsConfig) {
  const std::vector<float> tone = Tone(rate, channels);
  const int block = rate / 10;
  std::string out = header;
  LEncodedPacket packet;
  int packets = 0;
  auto drain = [&] {
    while (encoder->GetPacket(&packet)) {
      if (adtsConfig) out += Adts(adtsConfig, packet.size);
      out.append(reinterpret_cast<const char*>(packet.data), packet.size);
      ++packets;
    }
  };
  for (int at = 0; at + block <= rate * 2; at += block) {
    if (!encoder->Encode(tone.data() + size_t(at) * channels, block)) return Failed("the encoder refused samples");
    drain();
  }
  if (!encoder->HasPending()) return Failed("the encoder did not flush");
  drain();
  LFile file;
  if (!file.Create(path.c_str()) || file.Write(out.data(), uint32_t(out.size())) != out.size())
    return Failed("the output could not be written");
  printf("ok %d\n", packets);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  if (argc < 3) return Failed("usage");
  const std::wstring command = argv[1];
  bool failed = true;
  if (command == L"aac" && argc == 6) {
    const int32_t rate = _wtoi(argv[2]);
    const int channels = _wtoi(argv[3]);
    std::unique_ptr<LProgramAudioEncoder> e(
        LProgramAudioEncoder::CreateAac(channels, rate, _wtoi(argv[4]), true, &failed));
    if (failed) return Failed("aacenc3 did not start");
    uint8_t config[2];
    if (e->GetCodecConfig(config, 2) != 2) return Failed("no codec configuration");
    return Encode(e.get(), rate, channels, argv[5], "", config);
  }
  if (command == L"amr" && argc == 4) {
    std::unique_ptr<LProgramAudioEncoder> e(LProgramAudioEncoder::CreateAmr(_wtoi(argv[2]), &failed));
    if (failed) return Failed("amrenc2 did not start");
    return Encode(e.get(), 8000, 1, argv[3], "#!AMR\n", nullptr);
  }
  if (command == L"mp3" && argc == 6) {
    const int32_t rate = _wtoi(argv[2]);
    const int channels = _wtoi(argv[3]);
    LProgramAudioEncoder e(channels, rate, &failed, _wtoi(argv[4]));
    if (failed) return Failed("mp3el2 did not start");
    return Encode(&e, rate, channels, argv[5], "", nullptr);
  }
  if (command == L"ac3" && argc == 6) {
    const int32_t rate = _wtoi(argv[2]);
    const int channels = _wtoi(argv[3]);
    LFfmpegAc3Encoder e(rate, channels, _wtoi(argv[4]));
    if (!e.IsOpen()) return Failed("no AC-3 encoder");
    return Encode(&e, rate, channels, argv[5], "", nullptr);
  }
  if (command == L"mp3file" && argc == 6) {
    const int32_t rate = _wtoi(argv[2]);
    const int channels = _wtoi(argv[3]);
    LMp3Settings settings;
    settings.cbrBitRate = uint16_t(_wtoi(argv[4]));
    LNeverCancel never;
    LSampleStreamRef source = MakeVectorStream(rate, channels, Tone(rate, channels));
    if (EncodeMp3File(never, source, argv[5], settings) != L_DONE) return Failed("the MP3 file was not made");
    printf("ok 0\n");
    return 0;
  }
  return Failed("usage");
}
