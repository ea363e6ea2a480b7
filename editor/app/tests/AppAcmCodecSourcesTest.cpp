// The codec dialogs' sound lists over Wine's codec manager: the codecs after
// PCM, and each codec's formats as records the dialog stores.
#include <gtest/gtest.h>

#include <cstring>

#include "AppAcmCodecSources.h"
#include "audio/LAcmFormats.h"
#include "export/codecs/ANCodecDialogs.h"

namespace {

TEST(AppAcmCodecSources, DialogsListTheManagersCodecsAndFormats) {
  const ANCodecSourceHooks before = CodecSourceHooks();
  InstallAcmCodecSources();
  const ANCodecSourceHooks& hooks = CodecSourceHooks();
  ANCodecAudioTag tags[64];
  const int tagCount = hooks.audioCodecTags(tags, 64);
  bool ima = false;
  for (int i = 0; i < tagCount; ++i) {
    EXPECT_NE(tags[i].formatTag, uint32_t(WAVE_FORMAT_PCM));
    ima |= tags[i].formatTag == WAVE_FORMAT_IMA_ADPCM;
  }
  EXPECT_TRUE(ima);
  static ANCodecAudioFormat formats[500];
  const int formatCount = hooks.audioCodecFormats(WAVE_FORMAT_IMA_ADPCM, formats, 500);
  ASSERT_GT(formatCount, 0);
  LAcmFormatTagList list;
  EnumerateAcmFormatTags(&list);
  for (int i = 0; i < formatCount; ++i) {
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(formats[i].format);
    EXPECT_EQ(wave->wFormatTag, WAVE_FORMAT_IMA_ADPCM) << i;
    // The stored record finds its way back to the entry it came from.
    LAudioFormat format;
    ASSERT_TRUE(format.SetFormat(formats[i].format, uint32_t(sizeof(WAVEFORMATEX) + wave->cbSize)));
    int tag = -1, position = -1;
    ASSERT_TRUE(AcmListIndexFromFormat(format, list, &tag, &position));
    EXPECT_EQ(list[size_t(tag) - 1].formatTag, uint32_t(WAVE_FORMAT_IMA_ADPCM));
    EXPECT_EQ(position, i);
  }
  EXPECT_EQ(hooks.audioCodecFormats(0x7777, formats, 500), 0);
  SetCodecSourceHooks(before);
}

}  // namespace
