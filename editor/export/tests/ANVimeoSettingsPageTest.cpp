// The Vimeo page's rules without a window: the automatic format's bit rate,
// the listed frame rate a stored one selects, and the description as sent.
// The page itself is met as a user meets it in check_vimeo_page.py.
#include "ANVimeoSettingsPage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VimeoPage, AutomaticFormatTakesTheRateOfTheLargestPresetThatFits) {
  struct Case {
    int32_t width, height;
    int32_t kbps;
  };
  const Case cases[] = {
      {1280, 720, 1024},  // exactly the 720p preset
      {800, 600, 512},    // between the SD presets and 720p
      {639, 480, 512},    // narrower than the first preset
      {720, 1280, 1024},  // portrait: the larger side counts
      {1920, 1080, 2048}, {2560, 1440, 2048}, {3840, 2160, 4096}, {4096, 2160, 4096}, {8192, 4320, 4096},
  };
  for (const Case& c : cases) {
    const ANVimeoPreset format = VimeoAutoFormat(c.width, c.height);
    EXPECT_EQ(c.width, format.width);
    EXPECT_EQ(c.height, format.height);
    EXPECT_EQ(c.kbps, format.videoKbps) << c.width << " x " << c.height;
    EXPECT_EQ(64, format.audioKbps);
  }
}

TEST(VimeoPage, StoredFrameRatesSelectTheirEntry) {
  int count = 0;
  const ANVimeoFrameRate* rates = VimeoFrameRates(&count);
  ASSERT_EQ(8, count);
  for (int i = 0; i < count; i++) EXPECT_EQ(i, VimeoFrameRateIndex(rates[i].rate)) << rates[i].rate;
  EXPECT_EQ(-1, VimeoFrameRateIndex(23.976));
  EXPECT_EQ(-1, VimeoFrameRateIndex(0));
  EXPECT_EQ(-1, VimeoFrameRateIndex(29.970000001));
  int presets = 0;
  VimeoPresets(&presets);
  EXPECT_EQ(7, presets);
}

TEST(VimeoPage, DescriptionIsTrimmedAndDoubledBlanksHalved) {
  struct Case {
    const wchar_t* text;
    const wchar_t* sent;
    bool ok;
  };
  const std::wstring limit(AN_VIMEO_MAX_DESCRIPTION, L'x');
  const std::wstring over = limit + L"y";
  const std::wstring padded = L"   " + limit + L"   ";
  // Blanks that fit only once halved: the limit is that of the text sent.
  const std::wstring doubled = L"a" + std::wstring(2 * (AN_VIMEO_MAX_DESCRIPTION - 2), L' ') + L"b";
  const std::wstring halved = L"a" + std::wstring(AN_VIMEO_MAX_DESCRIPTION - 2, L' ') + L"b";
  const Case cases[] = {
      {L"  a walk  cycle ", L"a walk cycle", true},
      {L"a   b", L"a  b", true},     // three blanks: one pair halved, the rest kept
      {L"a    b", L"a  b", true},    // two pairs, each halved once
      {L"line\r\n  two", L"line\r\n two", true},
      {L"\t tab", L"\t tab", true},  // only blanks are trimmed
      {L"      ", L"", true},
      {nullptr, L"", true},
      {limit.c_str(), limit.c_str(), true},
      {padded.c_str(), limit.c_str(), true},
      {over.c_str(), nullptr, false},
      {doubled.c_str(), halved.c_str(), true},
  };
  for (const Case& c : cases) {
    LString sent;
    EXPECT_EQ(c.ok, CleanVimeoDescription(c.text, &sent)) << (c.text ? c.text : L"(null)");
    if (c.sent) EXPECT_STREQ(c.sent, sent.Text());
  }
}

}  // namespace
