// Plays tones through the sound player and waits until each has ended, for
// a recording of the device's output to be measured outside Wine:
//   play_tone <waveOut|DirectSound> <hz> <amplitude> <seconds> [peak16] [pause]
// The stream's peak is 32767/32768 (a 16-bit source) unless "peak16" is
// given, in which case it says 16.0 and the player must limit it. With
// "pause" the player is paused for 1.2 s (longer than DirectSound's buffer)
// once 40% of the tone was heard.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cwchar>

#include "audio/LSoundPlayer.h"

namespace {

class Tone : public LSampleStream {
 public:
  Tone(double hz, float amplitude, int32_t frames, float peak)
      : LSampleStream(44100, 2, peak),
        hz_(hz),
        amplitude_(amplitude),
        frames_(frames) {}
  void Read(float* dst, int frames) override {
    for (int f = 0; f < frames; ++f) {
      const int64_t at = int64_t(position_) + f;
      const float v = at < frames_ ? amplitude_ * float(std::sin(2 * 3.14159265358979 * hz_ * double(at) / 44100)) : 0;
      dst[2 * f] = dst[2 * f + 1] = v;
    }
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return frames_; }
  void Seek(int32_t frame) override { position_ = frame; }

 private:
  double hz_;
  float amplitude_;
  int32_t frames_, position_ = 0;
};

struct Ended {
  void OnPlayStarted(uint32_t) {}
  void OnPlayStopped(uint32_t) { stopped = true; }
  void OnPlayPosition(int32_t, uint32_t) {}
  void OnPlayLevels(const LSoundLevels&, uint32_t) {}
  bool stopped = false;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: play_tone <waveOut|DirectSound> <hz> <amplitude> <seconds> [peak16] [pause]\n");
    return 2;
  }
  const int32_t kind = wcscmp(argv[1], L"DirectSound") == 0 ? L_SOUND_DEVICE_DIRECTSOUND : L_SOUND_DEVICE_MME;
  const double hz = _wtof(argv[2]);
  const float amplitude = float(_wtof(argv[3]));
  const int32_t frames = int32_t(_wtof(argv[4]) * 44100);
  bool peak16 = false, pause = false;
  for (int i = 5; i < argc; ++i) {
    peak16 |= wcscmp(argv[i], L"peak16") == 0;
    pause |= wcscmp(argv[i], L"pause") == 0;
  }
  const float peak = peak16 ? L_PEAK_FLOAT : L_PEAK_16_BIT;
  LSoundDeviceRecord devices;  // counts the devices
  Ended ended;
  LSoundPlayer<Ended> player(&ended, 0, kind);
  if (!player.Play(LSampleStreamRef::FromPointer(new Tone(hz, amplitude, frames, peak)))) {
    fprintf(stderr, "the player did not start (error %d)\n", player.ErrorCode());
    return 1;
  }
  const DWORD start = GetTickCount();
  bool paused = false;
  while (!ended.stopped && GetTickCount() - start < 30000) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    if (pause && !paused && player.HeardFrames() >= frames * 2 / 5) {
      paused = true;
      player.Pause();
      Sleep(1200);
      player.Resume();
    }
    Sleep(5);
  }
  printf("%s %d ms\n", ended.stopped ? "ended" : "timed out", int(GetTickCount() - start));
  // Wine's DirectSound mixes ahead into the device, which plays it out up to
  // about two seconds later: the device stays open (the player keeps its
  // device object) until the recording has it all.
  Sleep(3000);
  return ended.stopped ? 0 : 1;
}
