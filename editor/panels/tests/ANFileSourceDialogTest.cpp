/*
 * Checks how a media item is described as a source and how the dialog reacts when another file is
 * picked. The first test passes items straight to DescribeMediaSource and compares the two texts
 * and the duration flag, with no window involved. The second opens a modeless dialog on an object
 * made from a picture, feeds it paths through TakeFile and reads back which controls are visible.
 */
#include "panels/ANFileSourceDialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/ANObject.h"
#include "model/ANProject.h"

namespace {

TEST(FileSource, FactsOfEachKindOfMedia) {
  ANMediaImage picture(L"C:\\m\\a.png", 640, 480);
  ANMediaImage unknown(L"C:\\m\\b.png", 8, 8);
  unknown.format.frameFormat.format = 99;
  // The last argument counts samples: 55125 at 22050 Hz is 2.5 seconds, hence 0:00:02.500 below.
  ANMediaSound sound(L"C:\\m\\c.wav", 22050, 1, 22050 * 2 + 11025);
  // The length is in milliseconds: 3600000 + 120000 + 3000 + 4 gives 1:02:03.004.
  ANMediaVideo silent(L"C:\\m\\d.mp4", 320, 240, 3723004);
  ANMediaVideo talking(L"C:\\m\\e.mp4", 320, 240, 1000);
  talking.SetAudioTrack(new ANMediaSound(L"C:\\m\\e.mp4", 48000, 2, 48000));
  ANComposition composition(L"C", 5000, 16, 9, 30);
  // The expected video texts come from the formats themselves, so the cases pin how the parts are
  // joined, not the wording of Describe.
  wchar_t silentFormat[260], talkingFormat[260];
  silent.format.Describe(silentFormat);
  talking.format.Describe(talkingFormat);
  struct {
    const char* what;
    const ANMediaItem* item;
    bool described;
    std::wstring format;
    std::wstring duration;
    bool showDuration;
  } const cases[] = {
      {"a picture: size and depth, no duration", &picture, true, L"640 x 480, 32 bpp", L"", false},
      {"a picture of an unrecognised format: 0 bpp", &unknown, true, L"8 x 8, 0 bpp", L"", false},
      {"a sound: rate and channels, its length", &sound, true, L"22050 Hz, 1 Channels", L"0:00:02.500", true},
      {"a silent video: its format", &silent, true, silentFormat, L"1:02:03.004", true},
      {"a video with sound: both joined", &talking, true, std::wstring(talkingFormat) + L"; 48000 Hz, 2 Channels",
       L"0:00:01.000", true},
      {"a composition is no file", &composition, false, L"", L"", false},
      {"no item", nullptr, false, L"", L"", false},
  };
  for (const auto& c : cases) {
    // Filled beforehand so that an expected empty text passes only if the call clears the buffer,
    // also for the refused items.
    wchar_t format[260] = L"x", duration[260] = L"x";
    // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
    // fails.
    bool show = !c.showDuration;
    EXPECT_EQ(DescribeMediaSource(c.item, format, duration, &show), c.described) << c.what;
    EXPECT_EQ(std::wstring(format), c.format) << c.what;
    EXPECT_EQ(std::wstring(duration), c.duration) << c.what;
    EXPECT_EQ(show, c.showDuration) << c.what;
  }
}

// Reads the control's own style bit, because IsWindowVisible would also need the parent window to
// be visible.
bool Shown(HWND dialog, int id) { return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0; }

// Another file hides the facts and tells that OK loads it; the object's own
// file again shows them (a picture never shows a duration).
TEST(FileSource, ChangedFileSwapsTheFactsForTheNotice) {
  ANMediaImage picture(L"C:\\m\\a.png", 64, 48);
  std::unique_ptr<ANObject> object(picture.CreateObject());
  ASSERT_NE(object, nullptr);
  ANFileSourceDialog dialog(object.get(), nullptr);
  ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
  const HWND window = dialog.Window();
  wchar_t title[300];
  GetWindowTextW(window, title, 300);
  EXPECT_EQ(std::wstring(title), std::wstring(L"File Source: ") + object->name);
  struct {
    const wchar_t* file;
    bool format, duration, notice;
  } const steps[] = {
      {L"C:\\m\\a.png", true, false, false},
      {L"D:\\other\\b.png", false, false, true},
      {L"C:\\m\\a.png", true, false, false},
  };
  // The steps share one dialog, so their order matters: the third shows that the second is undone.
  for (const auto& s : steps) {
    dialog.TakeFile(s.file);
    EXPECT_EQ(Shown(window, ANFileSourceDialog::kFormat), s.format) << s.file;
    EXPECT_EQ(Shown(window, ANFileSourceDialog::kDuration), s.duration) << s.file;
    EXPECT_EQ(Shown(window, ANFileSourceDialog::kChangedLabel), s.notice) << s.file;
    EXPECT_STREQ(dialog.Path(), s.file);
  }
  DestroyWindow(window);
}

}  // namespace
