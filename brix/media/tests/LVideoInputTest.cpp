#include <gtest/gtest.h>

#include "media/LVideoInput.h"

namespace {

TEST(LVideoInput, VideoExtensions) {
  struct Case {
    const wchar_t* text;
    bool video;
  };
  const Case cases[] = {
      {L"C:\\clips\\holiday.MP4", true},   // without regard to case
      {L"intro.dvr-ms", true},
      {L"anim.gif", true},                 // animations go to the video input first
      {L"y4m", true},                      // an extension alone
      {L".webm", true},
      {L"song.mp3", false},
      {L"C:\\films.mp4\\readme", false},   // a dot in a folder name is no extension
      {L"C:/films.mkv/readme", false},
      {L"movie.", false},
      {L"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsVideoFileExtension(c.text), c.video) << (c.text ? c.text : L"(null)");
}

}  // namespace
