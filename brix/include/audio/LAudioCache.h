// The temporary audio cache: numbered slots whose files hold decoded sound as
// raw floats (".aud"), a coarse waveform (".grf") and a small description
// (".audinfo"), with reference counts, a disk-space check and clean-up.
//
// The files live in the cache folder, by default "KestrovaAudioCache" in the
// user's temporary folder. A slot's files go when its last reference is
// released, unless the slot is kept or describes a source file that is still
// unchanged; CleanCache removes incomplete sets and every unreferenced file.
#pragma once

#include <cstdint>

#include "audio/LSampleStream.h"
#include "gen/LResult.h"

class LCancelCheck;

constexpr uint16_t L_CACHE_NO_SLOT = 65534;  // allocation failed
constexpr uint16_t L_CACHE_NO_FILE = 65535;  // a handle that holds no slot

// A cached sound whose description is missing or incomplete.
constexpr uint8_t L_STREAM_NO_CACHE_INFO = 19;

// The ".audinfo" tagged-chunk format and its tags.
constexpr int32_t L_AUDIO_CACHE_INFO_FORMAT = 43;
constexpr uint16_t L_AUDIO_CACHE_INFO_VERSION = 1;
enum : uint16_t {
  L_AUDINFO_RATE = 16,
  L_AUDINFO_CHANNELS = 17,
  L_AUDINFO_SOURCE = 80,  // group: the source file the sound was decoded from
  L_AUDINFO_SOURCE_PATH = 81,
  L_AUDINFO_SOURCE_TIME32 = 82,
  L_AUDINFO_SOURCE_SIZE = 83,
  L_AUDINFO_SOURCE_TIME64 = 86,
};

// Frames per ".grf" record.
constexpr int L_CACHE_WAVEFORM_GROUP = 256;

// Chooses the cache folder (created when missing); null or empty goes back to
// the default. Call it while no slot is held.
void SetAudioCacheFolder(const wchar_t* folder);
// The cache folder in effect, choosing the default on first use.
void GetAudioCacheFolder(wchar_t* folder260);
// folder + index + extension (".aud", ".grf", ".audinfo"); empty for
// L_CACHE_NO_FILE and L_CACHE_NO_SLOT.
void GetAudioCacheFilePath(uint16_t index, const wchar_t* extension, wchar_t* path260);

void AcquireCacheSlot(uint16_t index);
void ReleaseCacheSlot(uint16_t index);
// The lowest free slot with one reference, or L_CACHE_NO_SLOT.
uint16_t AllocateCacheSlot();
// Acquires the new index, releases the one the handle held and stores the new.
void AssignCacheSlot(uint16_t* handle, uint16_t index);
// A kept slot's files survive its last release and clean-up.
void SetCacheSlotKept(uint16_t index, bool kept);
// The slot's count (for the callers that show the cache).
uint16_t GetCacheSlotCount(uint16_t index);
// What the slot's description said it holds, read when the folder was first
// scanned: bits 0x2, 0x4, 0x8, 0x20, 0x10, 0x40, 0x80, 0x200 and 0x400 for
// the content tags 32, 53, 64, 112, 128, 144, 160, 192 and 208.
int32_t GetCacheSlotFlags(uint16_t index);
// Removes incomplete sets, then every file of an unreferenced, unkept slot.
void CleanCache();

// A sink writing a new slot, which it stores in *slotHandle (releasing what
// the handle held). When the sink goes, its frame count lands in *framesOut
// and the description is written. Status 1 when the files cannot be created.
LSampleSinkRef CreateAudioCacheSink(int32_t rate, int channels, uint16_t* slotHandle, int32_t* framesOut);
// Writes the stream into a new slot under the progress interface. Fails
// before writing anything when the cache folder's drive lacks the sound's
// size plus 100 MB; a slot that was not written whole is released again.
LResult CacheStreamToSlot(LCancelCheck& progress, const LSampleStreamRef& stream, uint16_t* slotHandle,
                          int32_t* framesOut);

// A ".aud" file as a stream at the rate and channel count of the ".audinfo"
// beside it (status 19 without one, 4 when the samples cannot be opened).
LSampleStreamRef OpenAudioCacheFile(const wchar_t* path);
// Rate and channels of an ".audinfo"; false unless both are present and
// non-zero.
bool ReadAudioCacheInfo(const wchar_t* path, int32_t* rate, int32_t* channels);

// A waveform value as its ".grf" byte: 0 for 0, 255 for 1 or more, else the
// value x 255 truncated but at least 1.
uint8_t CacheWaveformByte(float value);
