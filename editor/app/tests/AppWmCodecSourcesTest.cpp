// The Windows Media codec dialog's sound lists over a fake of the runtime's
// codec information.
#include <gtest/gtest.h>

#include <cstring>

#include "../../../brix/media/tests/KWmFakeCodecs.h"
#include "AppWmCodecSources.h"
#include "export/codecs/ANCodecDialogs.h"
#include "media/LWmWriter.h"

namespace {

WAVEFORMATEX WaveOf(const ANCodecAudioFormat& format) {
  WAVEFORMATEX wave;
  memcpy(&wave, format.format, sizeof wave);
  return wave;
}

// Every format keeps its index in the runtime's list (the stored format
// index), the low ones too: the dialog leaves those out by rate and bit rate.
TEST(AppWmCodecSources, CodecsAndFormatsAtTheRuntimesIndices) {
  KWmFakeCodecInfo fake({{{0xA, 4000, 1, 6000}, {0xA, 8000, 1, 999}, {0xA, 8000, 1, 8000}},
                         {{0x161, 44100, 2, 128016}, {0x161, 22050, 1, 32000}, {0x161, 48000, 6, 384000}}});
  {
    const LWmCodecInfo codecs(&fake);
    ANCodecAudioTag tags[4];
    ASSERT_EQ(ListWmAudioCodecs(codecs, tags, 4), 2);
    EXPECT_STREQ(tags[0].name, L"Codec 0");
    EXPECT_EQ(tags[0].formatTag, 0xAu);
    EXPECT_STREQ(tags[1].name, L"Codec 1");
    EXPECT_EQ(tags[1].formatTag, 0x161u);
    EXPECT_EQ(ListWmAudioCodecs(codecs, tags, 1), 1);

    struct Case {
      int codec, index;
      const wchar_t* name;
      uint16_t tag, channels;
      uint32_t rate, bytesPerSecond;
      bool offered;  // as the dialog filters: above 4,000 Hz, at least 1,000 bit/s
    } cases[] = {
        {0, 0, L"4000 Hz, 6 kbps, Mono", 0xA, 1, 4000, 750, false},
        {0, 1, L"8000 Hz, 1 kbps, Mono", 0xA, 1, 8000, 124, false},
        {0, 2, L"8000 Hz, 8 kbps, Mono", 0xA, 1, 8000, 1000, true},
        {1, 0, L"44100 Hz, 128 kbps, Stereo", 0x161, 2, 44100, 16002, true},
        {1, 1, L"22050 Hz, 32 kbps, Mono", 0x161, 1, 22050, 4000, true},
        {1, 2, L"48000 Hz, 384 kbps, 6 channels", 0x161, 6, 48000, 48000, true},
    };
    ANCodecAudioFormat formats[8];
    for (const Case& c : cases) {
      SCOPED_TRACE(c.index);
      ASSERT_EQ(ListWmAudioFormats(codecs, c.codec, formats, 8), 3);
      const WAVEFORMATEX wave = WaveOf(formats[c.index]);
      EXPECT_STREQ(formats[c.index].name, c.name);
      EXPECT_EQ(wave.wFormatTag, c.tag);
      EXPECT_EQ(wave.nChannels, c.channels);
      EXPECT_EQ(wave.nSamplesPerSec, c.rate);
      EXPECT_EQ(wave.nAvgBytesPerSec, c.bytesPerSecond);
      EXPECT_EQ(wave.nSamplesPerSec > 4000 && wave.nAvgBytesPerSec * 8 >= 1000, c.offered);
    }
    EXPECT_EQ(ListWmAudioFormats(codecs, 1, formats, 2), 2);
    EXPECT_EQ(ListWmAudioFormats(codecs, 2, formats, 8), 0);
    EXPECT_EQ(ListWmAudioFormats(codecs, -1, formats, 8), 0);
  }
  EXPECT_EQ(fake.references_, 1u);
}

}  // namespace
