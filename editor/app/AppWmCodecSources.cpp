/*
 * Fills the codec dialogs' lists of Windows Media audio codecs and formats from an LWmCodecInfo.
 * The two list functions take the codec source as a parameter; the installed hooks wrap them with
 * a fresh LWmCodecInfo for each call, so no list is kept between calls.
 */
#include "AppWmCodecSources.h"

#include <windows.h>
#include <mmreg.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "export/codecs/ANCodecDialogs.h"
#include "media/LWmWriter.h"

int ListWmAudioCodecs(const LWmCodecInfo& codecs, ANCodecAudioTag* tags, int capacity) {
  const int count = codecs.CodecCount();
  int listed = 0;
  for (int i = 0; i < count && listed < capacity; ++i) {
    ANCodecAudioTag& out = tags[listed++];
    const std::wstring name = codecs.CodecName(i);
    // wcsncpy writes no terminator when the name has 127 characters or more, so the last place is
    // set by hand.
    wcsncpy(out.name, name.c_str(), 127);
    out.name[127] = 0;
    out.formatTag = codecs.CodecSubtype(i);
  }
  return listed;
}

int ListWmAudioFormats(const LWmCodecInfo& codecs, int codecIndex, ANCodecAudioFormat* formats, int capacity) {
  const int count = codecs.FormatCount(codecIndex);
  const uint32_t tag = codecs.CodecSubtype(codecIndex);
  int listed = 0;
  for (int i = 0; i < count && listed < capacity; ++i) {
    int32_t rate = 0, channels = 0, bitRate = 0;
    // The entry is taken and cleared before the format is queried, which keeps listed equal to i +
    // 1 even when the query fails.
    ANCodecAudioFormat& out = formats[listed++];
    memset(&out, 0, sizeof out);
    // A format the runtime cannot describe keeps its place, empty.
    if (!codecs.FormatInfo(codecIndex, i, &rate, &channels, &bitRate)) continue;
    const wchar_t* layout = channels == 1 ? L"Mono" : channels == 2 ? L"Stereo" : nullptr;
    if (layout)
      swprintf(out.name, 128, L"%d Hz, %d kbps, %ls", rate, (bitRate + 500) / 1000, layout);
    else
      swprintf(out.name, 128, L"%d Hz, %d kbps, %d channels", rate, (bitRate + 500) / 1000, channels);
    WAVEFORMATEX wave = {};
    wave.wFormatTag = static_cast<WORD>(tag);
    wave.nChannels = static_cast<WORD>(channels);
    wave.nSamplesPerSec = static_cast<DWORD>(rate);
    // Bits become bytes: 128,000 bit/s gives 16,000, while the name rounds to the nearest
    // thousand, so 64,500 reads as 65 kbps. Block alignment and sample size stay 0.
    wave.nAvgBytesPerSec = static_cast<DWORD>(bitRate / 8);
    memcpy(out.format, &wave, sizeof wave);
  }
  return listed;
}

namespace {

int RuntimeWmCodecs(ANCodecAudioTag* tags, int capacity) {
  const LWmCodecInfo codecs;
  return ListWmAudioCodecs(codecs, tags, capacity);
}

int RuntimeWmFormats(int codecIndex, ANCodecAudioFormat* formats, int capacity) {
  const LWmCodecInfo codecs;
  return ListWmAudioFormats(codecs, codecIndex, formats, capacity);
}

}  // namespace

void InstallWmCodecSources() {
  // The whole set is copied, two entries are changed and the set is stored again, which keeps
  // hooks installed earlier.
  ANCodecSourceHooks hooks = CodecSourceHooks();
  hooks.windowsMediaAudioCodecs = RuntimeWmCodecs;
  hooks.windowsMediaAudioFormats = RuntimeWmFormats;
  SetCodecSourceHooks(hooks);
}
