/*
 * Counts the playback devices of the two Windows sound interfaces, describes the default ones, and
 * supplies the block sizes and meter readings that players use. The counts live in two atomics
 * that are refreshed whenever a device record is made or assigned, so creating a record is what
 * brings them up to date.
 */
#include <windows.h>

#include <mmsystem.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <cwchar>

#include "audio/LSoundPlayer.h"

namespace {

std::atomic<int32_t> gWaveOutDevices{0};
std::atomic<int32_t> gDirectSoundDevices{0};

using EnumerateFn = HRESULT(WINAPI*)(BOOL(CALLBACK*)(GUID*, const char*, const char*, void*), void*);

BOOL CALLBACK CountDevice(GUID*, const char*, const char*, void* context) {
  ++*static_cast<int32_t*>(context);
  // TRUE asks for the next device; FALSE would end the enumeration.
  return TRUE;
}

// The library is loaded and freed for the count alone: the player that
// plays through it keeps its own reference.
int32_t CountDirectSoundDevices() {
  HMODULE library = LoadLibraryW(L"dSound.dll");
  if (!library) return 0;
  int32_t count = 0;
  auto enumerate = reinterpret_cast<EnumerateFn>(
      reinterpret_cast<void*>(GetProcAddress(library, "DirectSoundEnumerateA")));
  if (enumerate) enumerate(CountDevice, &count);
  FreeLibrary(library);
  return count;
}

void RefreshDeviceCounts() {
  gWaveOutDevices = int32_t(waveOutGetNumDevs());
  gDirectSoundDevices = CountDirectSoundDevices();
}

}  // namespace

LSoundDeviceRecord::LSoundDeviceRecord() { RefreshDeviceCounts(); }

LSoundDeviceRecord::LSoundDeviceRecord(const LSoundDeviceRecord& other) { *this = other; }

LSoundDeviceRecord& LSoundDeviceRecord::operator=(const LSoundDeviceRecord& other) {
  if (this != &other) {
    kind = other.kind;
    guid = other.guid;
    memcpy(name, other.name, sizeof(name));
    memcpy(displayName, other.displayName, sizeof(displayName));
    deviceIndex = other.deviceIndex;
  }
  // The counts belong to the system and not to the record, so a copy queries them again, even on
  // self-assignment.
  RefreshDeviceCounts();
  return *this;
}

LSoundDeviceRecord MakeDefaultPlaybackDevice(int32_t kind) {
  LSoundDeviceRecord record;
  record.kind = kind;
  record.guid = GUID{};
  const bool directSound = kind == L_SOUND_DEVICE_DIRECTSOUND;
  wcsncpy(record.name, directSound ? L"[DirectSound] Default Playback Device" : L"[MME] Default Playback Device",
          L_SOUND_DEVICE_TEXT_CHARS - 1);
  wcsncpy(record.displayName, L"Default Playback Device", L_SOUND_DEVICE_TEXT_CHARS - 1);
  // DirectSound entries are numbered after the waveOut ones: with 3 waveOut devices this one gets
  // 4. Index 0 makes the waveOut player open the wave mapper.
  record.deviceIndex = directSound ? GetWaveOutDeviceCount() + 1 : 0;
  return record;
}

int32_t GetWaveOutDeviceCount() { return gWaveOutDevices; }
int32_t GetDirectSoundDeviceCount() { return gDirectSoundDevices; }

int8_t MeterLevelDb(const float* samples, int channel, int frames, int channels) {
  const float peak = GetChannelPeak(samples, channel, frames, channels);
  // This peak would read about -126.99 dB, the bottom of the scale. Testing it here also keeps
  // zero and NaN away from the logarithm.
  if (!(peak >= 1.123e-7f)) return -127;
  // 3.981... is 10^(12/20): the meter reads 0 at a quarter of full scale.
  const double db = std::round(20.0 * std::log10(double(peak) * 3.981071755474292));
  if (db < -126) return -127;
  return int8_t(db > 127 ? 127 : db);
}

int32_t WaveOutBlockFrames(int32_t rate) {
  // A tenth of a second, 4410 frames at 44100, unless the limits below apply.
  const int32_t block = rate / 10;
  return block < 20 ? 20 : block > L_SAMPLE_BLOCK_FRAMES ? L_SAMPLE_BLOCK_FRAMES : block;
}

int32_t DirectSoundBlockFrames(int32_t rate) {
  const int32_t block = int32_t(MsToSamples(30, rate));
  // 30 ms, 1323 frames at 44100. Rates below 34 would give 0, and the player divides by the block
  // size.
  return block > 0 ? block : 1;
}
