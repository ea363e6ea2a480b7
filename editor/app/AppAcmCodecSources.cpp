/*
 * Fills the codec dialogs' sound lists from the audio compression manager, through two functions
 * that are hooked in together. They share no state: each call enumerates the format tags afresh,
 * writes records into the caller's array and returns how many it wrote, at most the capacity.
 */
#include "AppAcmCodecSources.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "audio/LAcmFormats.h"
#include "export/codecs/ANCodecDialogs.h"

namespace {

int AcmCodecTags(ANCodecAudioTag* tags, int capacity) {
  LAcmFormatTagList list;
  EnumerateAcmFormatTags(&list);
  int count = 0;
  for (const LAcmFormatTag& tag : list) {
    if (count >= capacity) break;
    ANCodecAudioTag& out = tags[count++];
    // wcsncpy adds no null when the name has 127 characters or more, hence the next line.
    wcsncpy(out.name, tag.name, 127);
    out.name[127] = 0;
    out.formatTag = tag.formatTag;
  }
  return count;
}

// The formats of the first codec of the coding; formats whose extra bytes
// do not fit the dialog's record are left out.
int AcmCodecFormats(uint32_t formatTag, ANCodecAudioFormat* formats, int capacity) {
  LAcmFormatTagList list;
  EnumerateAcmFormatTags(&list);
  for (size_t t = 0; t < list.size(); ++t) {
    if (list[t].formatTag != formatTag) continue;
    const int position = int(t) + 1;
    std::vector<std::wstring> names;
    if (!FillAcmFormatList(list, position, &names)) return 0;
    int count = 0;
    // i has to stay the list index even when a format is skipped, while count gives the output
    // slot: with item 1 left out, item 2 goes to formats[1].
    for (int i = 0; i < int(names.size()) && count < capacity; ++i) {
      LAudioFormat format;
      if (!AcmFormatFromListIndex(&format, list, position, i) || format.FormatBytes() > sizeof formats[count].format)
        continue;
      ANCodecAudioFormat& out = formats[count++];
      wcsncpy(out.name, names[size_t(i)].c_str(), 127);
      out.name[127] = 0;
      memset(out.format, 0, sizeof out.format);
      memcpy(out.format, &format.wfx, format.FormatBytes());
    }
    return count;
  }
  return 0;
}

}  // namespace

void InstallAcmCodecSources() {
  ANCodecSourceHooks hooks = CodecSourceHooks();
  hooks.audioCodecTags = AcmCodecTags;
  hooks.audioCodecFormats = AcmCodecFormats;
  SetCodecSourceHooks(hooks);
}
