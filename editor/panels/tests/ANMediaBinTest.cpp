#include "panels/ANMediaBin.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KDibCanvas.h"
#include "KMouseInput.h"
#include "gen/LSystemInfo.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "model/ANProject.h"
#include "panels/ANCompositionTabBar.h"
#include "panels/ANFootageDrag.h"
#include "panels/ANMediaThumbnails.h"
#include "ui/window/LDialog.h"

namespace {

TEST(MediaBinKinds, ExtensionListsDecideKindTypeAndAcceptance) {
  const struct {
    const wchar_t* path;
    bool audio, video, picture;
    const wchar_t* type;
  } cases[] = {
      {L"C:\\a\\song.MP3", true, false, false, L"Audio"},
      {L"clip.gif", false, true, true, L"Photo"},   // a video thumbnail, the type "Photo"
      {L"x.ogg", true, true, false, L"Audio"},
      {L"C:\\f.mp", true, true, false, L"Audio"},   // a substring of ".mp2", ".mp4"...
      {L"photo.JPG", false, false, true, L"Photo"},
      {L"movie.mkv", false, true, false, L"Video"},
      {L"C:\\dir.v2\\noextension", false, false, false, L"Video"},
      {L"notes.txt", false, false, false, L"Video"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MediaBinFileMatches(c.path, kMediaBinAudioList), c.audio);
    EXPECT_EQ(MediaBinFileMatches(c.path, kMediaBinVideoList), c.video);
    EXPECT_EQ(MediaBinFileMatches(c.path, kMediaBinPictureList), c.picture);
    EXPECT_STREQ(MediaBinTypeText(c.path), c.type);
    EXPECT_EQ(MediaBinAccepts(c.path), c.audio || c.video || c.picture);
  }
}

TEST(MediaBinKinds, RemovingEntriesRenumbersSelectionAndMarks) {
  // Removing entries 2 and 5 of 7 (highest first): a mark on 6 becomes 4.
  std::vector<int> selection = {2, 5}, marks = {0, 3, 6};
  for (int index : {5, 2}) {
    RemoveIndexFrom(&selection, index);
    RemoveIndexFrom(&marks, index);
  }
  EXPECT_TRUE(selection.empty());
  EXPECT_EQ(marks, (std::vector<int>{0, 2, 4}));
}

TEST(FootageDrag, SlotsOf520BytesRoundTrip) {
  const wchar_t* paths[] = {L"C:\\media\\a.png", L"C:\\media\\b.mp4", L"D:\\c.wav"};
  std::vector<uint8_t> data;
  ASSERT_TRUE(MakeFootageDragData(paths, 3, &data));
  EXPECT_EQ(data.size(), 1560u);
  EXPECT_EQ(memcmp(data.data() + 520, paths[1], wcslen(paths[1]) * 2), 0);
  LStringArray read;
  ASSERT_TRUE(ReadFootageDragData(data.data(), data.size(), &read));
  ASSERT_EQ(read.count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(read.items[i], paths[i]);
  // Paths that do not fit a slot make nothing.
  std::wstring longest(259, L'x'), tooLong(260, L'x');
  const wchar_t* fits[] = {longest.c_str()};
  const wchar_t* over[] = {tooLong.c_str()};
  EXPECT_TRUE(MakeFootageDragData(fits, 1, &data));
  EXPECT_FALSE(MakeFootageDragData(over, 1, &data));
  EXPECT_FALSE(MakeFootageDragData(paths, 0, &data));
}

TEST(FootageDrag, BlocksFromOutsideAreChecked) {
  const wchar_t* paths[] = {L"C:\\a.png", L"C:\\b.png"};
  std::vector<uint8_t> good;
  ASSERT_TRUE(MakeFootageDragData(paths, 2, &good));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  cases.push_back({"a slot and a half", std::vector<uint8_t>(good.begin(), good.begin() + 780)});
  std::vector<uint8_t> unterminated = good;
  for (size_t i = 520; i < 1040; i += 2) unterminated[i] = 'x';
  cases.push_back({"no zero in the second slot", unterminated});
  std::vector<uint8_t> emptySlot = good;
  std::fill(emptySlot.begin() + 520, emptySlot.end(), 0);
  cases.push_back({"an empty slot", emptySlot});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LStringArray read;
    EXPECT_FALSE(ReadFootageDragData(c.bytes.data(), c.bytes.size(), &read));
    EXPECT_EQ(read.count, 0);
  }
  // Every damaged form of a good block is answered without a fault.
  // Every damaged form of a good block is answered without a fault; a
  // block it takes holds only zero-terminated, non-empty paths.
  ktest::DamagedInputOptions options;
  options.reader = "footage-drag";
  options.cutsRefused = false;  // a prefix of whole slots is a shorter list
  options.minimumInputs = 3000;
  const std::string block(good.begin(), good.end());
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(block, options, [](const std::string& bytes) {
    LStringArray read;
    const bool taken = ReadFootageDragData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &read);
    EXPECT_EQ(taken, read.count > 0);
    for (int i = 0; i < read.count; ++i) EXPECT_LT(wcslen(read.items[i]), kFootageSlotUnits);
    return taken ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  });
  EXPECT_EQ(tally.failed, 0u);
  EXPECT_GT(tally.refused, 0u);
  std::vector<uint32_t> ids;
  EXPECT_FALSE(ReadObjectsDragData(good.data(), 3, &ids));
  const uint32_t some[] = {7, 9};
  MakeObjectsDragData(some, 2, &good);
  ASSERT_TRUE(ReadObjectsDragData(good.data(), good.size(), &ids));
  EXPECT_EQ(ids, (std::vector<uint32_t>{7, 9}));
}

// A 24-bit picture of one colour.
void Fill(LImage* image, int width, int height, uint8_t b, uint8_t g, uint8_t r) {
  ASSERT_TRUE(image->Allocate(L_PIXEL_FORMAT_BGR24, width, height));
  uint8_t* bits = image->GetBits();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = bits + intptr_t(y) * image->stride0 + 3 * x;
      p[0] = b, p[1] = g, p[2] = r;
    }
}

const uint8_t* Pixel(LImage& image, int x, int y) {
  return image.GetBits() + intptr_t(y) * image.stride0 + 3 * x;
}

// A picture drawn from its kept scaled copy shows exactly the pixels the
// stretch onto the target shows, at every size (smaller, the same, larger,
// one pixel), when first made and when copied again, and a new size makes
// the copy again.
TEST(MediaThumbnails, KeptScaledCopiesDrawTheStretchsPixels) {
  LImage picture;
  ASSERT_TRUE(picture.Allocate(L_PIXEL_FORMAT_BGR24, 64, 48));
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64 * 3; ++x) picture.GetBits()[intptr_t(y) * picture.stride0 + x] = uint8_t(x * 7 + y * 13 + (x * y) % 11);
  const struct {
    int width, height;
  } sizes[] = {{40, 30}, {64, 48}, {97, 73}, {1, 1}, {97, 73}};
  ANScaledPicture kept;
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    for (int round = 0; round < 2; ++round) {
      ktest::DibCanvas stretched(120, 90, RGB(10, 20, 30)), copied(120, 90, RGB(10, 20, 30));
      ASSERT_TRUE(stretched.Ok() && copied.Ok());
      DrawImageScaled(stretched.Dc(), picture, 7, 5, size.width, size.height);
      DrawImageScaled(copied.Dc(), picture, 7, 5, size.width, size.height, &kept);
      EXPECT_EQ(kept.width, size.width);
      EXPECT_EQ(kept.height, size.height);
      int differing = 0;
      for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) differing += stretched.At(x, y) != copied.At(x, y);
      EXPECT_EQ(differing, 0) << "round " << round;
    }
  }
}

TEST(MediaThumbnails, PicturesFitTheBoxOnTheCheckerboard) {
  const struct {
    int width, height, top;  // rows of checkerboard above the picture
  } cases[] = {{640, 480, 0}, {1920, 1080, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    LImage source, thumb;
    Fill(&source, c.width, c.height, 10, 200, 30);
    ASSERT_TRUE(ComposeThumbnail(&thumb, source, kThumbnailHeight));
    ASSERT_EQ(thumb.format, L_PIXEL_FORMAT_BGR24);
    ASSERT_EQ(thumb.width, 64);
    ASSERT_EQ(thumb.height, 48);
    // The outline is black made (1, 1, 1).
    EXPECT_EQ(Pixel(thumb, 0, 0)[0], 1);
    EXPECT_EQ(Pixel(thumb, 63, 47)[2], 1);
    // Above the picture: checkerboard (220 or 175); inside it: its colour.
    for (int y = 1; y < c.top; ++y) EXPECT_TRUE(Pixel(thumb, 10, y)[1] == 220 || Pixel(thumb, 10, y)[1] == 175) << y;
    EXPECT_EQ(Pixel(thumb, 10, c.top + 1)[1], 200);
    EXPECT_EQ(Pixel(thumb, 10, 47 - c.top - 1)[1], 200);
  }
  // Pure black reads back as (1, 1, 1) at height 48 and stays at 36.
  LImage black, thumb48, thumb36;
  Fill(&black, 64, 48, 0, 0, 0);
  ASSERT_TRUE(ComposeThumbnail(&thumb48, black, 48));
  EXPECT_EQ(Pixel(thumb48, 20, 20)[1], 1);
  Fill(&black, 64, 36, 0, 0, 0);
  ASSERT_TRUE(ComposeThumbnail(&thumb36, black, 36));
  EXPECT_EQ(thumb36.height, 36);
  EXPECT_EQ(Pixel(thumb36, 20, 20)[1], 0);
  LImage empty, out;
  EXPECT_FALSE(ComposeThumbnail(&out, empty, 48));
}

// A stream of silence of a given length.
class Silence : public LSampleStream {
 public:
  explicit Silence(int32_t frames) : LSampleStream(44100, 2, 1.0f), frames_(frames) {}
  void Read(float* dst, int frames) override {
    memset(dst, 0, sizeof(float) * size_t(frames) * 2);
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return frames_; }
  void Seek(int32_t frame) override { position_ = frame; }

 private:
  int32_t frames_;
  int32_t position_ = 0;
};

TEST(MediaThumbnails, SilenceDrawsTheCentreLineOnly) {
  LSampleStreamRef stream = LSampleStreamRef::FromPointer(new Silence(100000));
  LImage thumb;
  ASSERT_EQ(DrawWaveformThumbnail(stream, &thumb, 48, nullptr), kThumbnailDone);
  int lineRows = 0;
  for (int y = 1; y < 47; ++y)
    if (Pixel(thumb, 30, y)[0] != 248) ++lineRows;
  EXPECT_EQ(lineRows, 1);
  EXPECT_EQ(Pixel(thumb, 30, 24)[2], 50);
  LSampleStreamRef none;
  EXPECT_EQ(DrawWaveformThumbnail(none, &thumb, 48, nullptr), kThumbnailFailed);
  LSampleStreamRef failed = LSampleStreamRef::Error(4);
  EXPECT_EQ(DrawWaveformThumbnail(failed, &thumb, 48, nullptr), kThumbnailFailed);
}

TEST(MediaThumbnails, ObjectsDragImageStacksTenWithTheCount) {
  std::vector<ANObjectDummy*> owned;
  std::vector<ANObject*> objects;
  for (int i = 0; i < 12; ++i) {
    owned.push_back(new ANObjectDummy(ANPoint{0, 0}));
    objects.push_back(owned.back());
  }
  LImage image;
  ASSERT_TRUE(MakeObjectsDragImage(&image, objects.data(), 12, nullptr));
  EXPECT_EQ(image.width, 144);
  EXPECT_EQ(image.height, 128);
  // The badge's blue at the bottom-right corner, white at the top-right.
  const uint8_t* corner = image.GetBits() + intptr_t(126) * image.stride0 + 4 * 140;
  EXPECT_EQ(corner[0], 255);
  EXPECT_EQ(corner[1], 100);
  const uint8_t* white = image.GetBits() + 4 * 140;
  EXPECT_EQ(white[1], 255);
  EXPECT_FALSE(MakeObjectsDragImage(&image, objects.data(), 0, nullptr));
  for (ANObjectDummy* o : owned) delete o;
}

TEST(CompositionsPanel, RemovalQuestionWords) {
  wchar_t text[600];
  CompositionRemovalQuestion(L"Intro", 2, 1, true, text, 600);
  EXPECT_STREQ(text,
               L"Intro is used in:\n2 compositions.\n1 clipboard item.\nAre you sure you want to remove it from the "
               L"project?");
  CompositionRemovalQuestion(L"Intro", 1, 0, false, text, 600);
  EXPECT_STREQ(text, L"Intro is used in:\n1 composition.\nAre you sure you want to remove it from the project?");
  CompositionRemovalQuestion(L"Intro", 0, 0, true, text, 600);
  EXPECT_STREQ(text, L"The Intro is not empty.\nAre you sure you want to remove it from the project?");
  CompositionRemovalQuestion(L"Intro", 0, 0, false, text, 600);
  EXPECT_STREQ(text, L"");
}

}  // namespace

namespace {

// Dispatches the queued messages until the state holds or a minute passed.
template <class State>
bool PumpUntil(State state) {
  const DWORD start = GetTickCount();
  while (!state()) {
    if (GetTickCount() - start > 60000) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

class BinHost : public LDialog {};

}  // namespace

// The bin of 300 entries in a shown window: a paint draws the entries of the
// rows in the window only, at the top and scrolled to the bottom, and every
// entry keeps its place for the hit tests (the files are absent, so the
// worker gives each the missing-file state at once).
TEST(MediaBinWindow, PaintDrawsTheRowsInTheWindowOnly) {
  BinHost host;
  ASSERT_TRUE(LDialog::CreateModelessEmpty(&host, nullptr));
  MoveWindow(host.Window(), 0, 0, 400, 500, TRUE);
  ShowWindow(host.Window(), SW_SHOW);
  ANMediaBin bin;
  ASSERT_TRUE(bin.Create(&host));
  MoveWindow(bin.Window(), 0, 0, 330, 400, TRUE);
  constexpr int kEntries = 300;
  std::vector<std::wstring> names;
  for (int i = 0; i < kEntries; ++i) names.push_back(L"C:\\kestrova-absent\\picture " + std::to_wstring(i) + L".png");
  std::vector<const wchar_t*> paths;
  for (const auto& name : names) paths.push_back(name.c_str());
  bin.AddFiles(paths.data(), kEntries);
  ANMediaBinList& list = bin.List();
  ASSERT_TRUE(PumpUntil([&] { return list.ReadyCount() == kEntries; }));
  InvalidateRect(list.Window(), nullptr, FALSE);
  UpdateWindow(list.Window());
  RECT client = {};
  GetClientRect(list.Window(), &client);
  ASSERT_GT(client.bottom, 0);
  const int rowPitch = list.LinesToPixelsY(7.75f);
  const int columns = list.ColumnCount();
  const int inView = columns * (int(client.bottom) / rowPitch + 2);
  EXPECT_GT(list.DrawnCount(), 0);
  EXPECT_LE(list.DrawnCount(), inView);
  const auto centre = [&](int i) {
    const ANMediaBinThumb* t = list.Thumb(i);
    return POINT{LONG((t->left + t->right) / 2), LONG((t->top + t->bottom) / 2)};
  };
  // The last entry lies below the window, yet has its place.
  EXPECT_GT(list.Thumb(kEntries - 1)->top, float(client.bottom));
  EXPECT_EQ(list.EntryAt(centre(kEntries - 1).x, centre(kEntries - 1).y), kEntries - 1);
  int most = 0;
  for (int step = 0; step < 1000; ++step) {
    const float before = list.Thumb(0)->top;
    SendMessageW(list.Window(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), 0);
    UpdateWindow(list.Window());
    if (list.Thumb(0)->top == before) break;
    most = std::max(most, list.DrawnCount());
  }
  EXPECT_LE(most, inView) << "the most entries one paint drew while scrolling";
  const POINT last = centre(kEntries - 1);
  EXPECT_GT(last.y, 0);
  EXPECT_LT(last.y, client.bottom);
  EXPECT_EQ(list.EntryAt(last.x, last.y), kEntries - 1);
  EXPECT_LT(list.Thumb(0)->bottom, 0.0f);
  EXPECT_GT(list.DrawnCount(), 0);
  EXPECT_LE(list.DrawnCount(), inView);
  DestroyWindow(bin.Window());
  DestroyWindow(host.Window());
}

// The worker makes the thumbnails of the entries in the window first: a bin
// of 160 picture files scrolled to its end at once shows the last entry's
// thumbnail long before the worker has been through the others.
TEST(MediaBinWindow, TheWorkerMakesTheWindowsThumbnailsFirst) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"KestrovaBinOrder" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  constexpr int kEntries = 160;
  LImage picture;
  ASSERT_TRUE(picture.Allocate(L_PIXEL_FORMAT_BGR24, 80, 60));
  std::vector<std::wstring> names;
  for (int i = 0; i < kEntries; ++i) {
    uint8_t* bits = picture.GetBits();
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width * 3; ++x) bits[intptr_t(y) * picture.stride0 + x] = uint8_t(x * y + i);
    names.push_back(folder + L"\\picture " + std::to_wstring(i) + L".png");
    LNeverCancel never;
    LImageSaveRequest request;
    InitImageSaveRequest(&request, &picture, names.back().c_str(), nullptr, nullptr);
    ASSERT_EQ(SaveImageFileWithProgress(request, never), L_DONE);
  }
  std::vector<const wchar_t*> paths;
  for (const auto& name : names) paths.push_back(name.c_str());
  BinHost host;
  ASSERT_TRUE(LDialog::CreateModelessEmpty(&host, nullptr));
  MoveWindow(host.Window(), 0, 0, 400, 500, TRUE);
  ShowWindow(host.Window(), SW_SHOW);
  {
    ANMediaBin bin;
    ASSERT_TRUE(bin.Create(&host));
    MoveWindow(bin.Window(), 0, 0, 330, 400, TRUE);
    ANMediaBinList& list = bin.List();
    bin.AddFiles(paths.data(), kEntries);
    UpdateWindow(list.Window());
    // Steps of ten notches, more than the content needs (the bin stops at
    // its end).
    for (int step = 0; step < 60; ++step) {
      SendMessageW(list.Window(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-10 * WHEEL_DELTA)), 0);
      UpdateWindow(list.Window());
    }
    ASSERT_TRUE(PumpUntil([&] { return list.ThumbReady(kEntries - 1); }));
    EXPECT_LT(list.ReadyCount(), kEntries / 2) << "made when the last entry's came";
    ASSERT_TRUE(PumpUntil([&] { return list.ReadyCount() == kEntries; }));
    for (int i = 0; i < kEntries; ++i) EXPECT_FALSE(list.Thumb(i)->missing) << i;
    DestroyWindow(bin.Window());
  }
  DestroyWindow(host.Window());
  for (const auto& name : names) DeleteFileW(name.c_str());
  RemoveDirectoryW(folder.c_str());
}

// Hover information with the real pointer: over an entry its name and type
// appear, from Windows 8 on in a tooltip window one character right of and
// one line below the pointer, before it in a white box the view paints 1.5
// characters right of and 1.5 lines below it; over empty space both go.
TEST(MediaBinWindow, HoverInformationFollowsThePointerInBothVariants) {
  for (const bool tooltip : {true, false}) {
    SCOPED_TRACE(tooltip ? "tooltip window" : "painted box");
    LWindowsVersionOverride version(6, tooltip ? 2 : 1, tooltip ? 9200 : 7601, false);
    BinHost host;
    ASSERT_TRUE(LDialog::CreateModelessEmpty(&host, nullptr));
    MoveWindow(host.Window(), 0, 0, 400, 500, TRUE);
    {
      ANMediaBin bin;
      ASSERT_TRUE(bin.Create(&host));
      MoveWindow(bin.Window(), 0, 0, 330, 400, TRUE);
      const wchar_t* paths[] = {L"C:\\kestrova-absent\\sunset.png", L"C:\\kestrova-absent\\tone.wav"};
      bin.AddFiles(paths, 2);
      ANMediaBinList& list = bin.List();
      ASSERT_TRUE(PumpUntil([&] { return list.ReadyCount() == 2; }));
      ktest::ShowOnTop(host.Window(), 30, 30);
      InvalidateRect(list.Window(), nullptr, FALSE);
      UpdateWindow(list.Window());
      const struct {
        int entry;
        const wchar_t* text;
      } cases[] = {{0, L"sunset.png\r\nType: Photo"}, {1, L"tone.wav\r\nType: Audio"}};
      for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const ANMediaBinThumb* t = list.Thumb(c.entry);
        POINT at = {LONG((t->left + t->right) / 2), LONG((t->top + t->bottom) / 2)};
        ClientToScreen(list.Window(), &at);
        ktest::MouseTo(at.x, at.y);
        ASSERT_TRUE(PumpUntil([&] {
          return wcscmp(list.HoverText(), c.text) == 0 &&
                 (tooltip ? list.HoverTip() != nullptr : list.InfoBox().right > list.InfoBox().left);
        })) << "shown for the pointer at " << at.x << " " << at.y;
        if (tooltip) {
          wchar_t shown[520] = L"";
          TOOLINFOW info = {};
          info.cbSize = sizeof info;
          info.hwnd = list.Window();
          info.uId = 1;
          info.lpszText = shown;
          SendMessageW(list.HoverTip(), TTM_GETTEXTW, 520, reinterpret_cast<LPARAM>(&info));
          EXPECT_STREQ(shown, c.text);
          RECT tip = {};
          GetWindowRect(list.HoverTip(), &tip);
          EXPECT_NEAR(tip.left, at.x + list.CharsToPixelsX(1.0f), 2);
          EXPECT_NEAR(tip.top, at.y + list.LinesToPixelsY(1.0f), 2);
          EXPECT_EQ(list.InfoBox().right, list.InfoBox().left) << "no box painted";
        } else {
          EXPECT_EQ(list.HoverTip(), nullptr);
          RECT box = list.InfoBox();
          POINT client = at;
          ScreenToClient(list.Window(), &client);
          EXPECT_EQ(box.left, client.x + list.CharsToPixelsX(1.5f));
          EXPECT_EQ(box.top, client.y + list.LinesToPixelsY(1.5f));
          // On the screen: white inside, the dark ground beside it.
          UpdateWindow(list.Window());
          HDC screen = GetDC(nullptr);
          POINT inside = {box.left + 2, box.top + 2}, beside = {box.left - 3, box.top + 2};
          ClientToScreen(list.Window(), &inside);
          ClientToScreen(list.Window(), &beside);
          EXPECT_EQ(GetPixel(screen, inside.x, inside.y), RGB(255, 255, 255));
          EXPECT_NE(GetPixel(screen, beside.x, beside.y), RGB(255, 255, 255));
          ReleaseDC(nullptr, screen);
        }
      }
      // The hovered entry removed under a still pointer: the next move over
      // the same place shows the file that took its place.
      {
        const ANMediaBinThumb* t = list.Thumb(0);
        POINT at = {LONG((t->left + t->right) / 2), LONG((t->top + t->bottom) / 2)};
        ClientToScreen(list.Window(), &at);
        ktest::MouseTo(at.x, at.y);
        ASSERT_TRUE(PumpUntil([&] { return wcscmp(list.HoverText(), cases[0].text) == 0; }));
        list.SelectionForList() = {0};
        list.RemoveSelected();
        ASSERT_TRUE(PumpUntil([&] { return list.ReadyCount() == 1; }));
        UpdateWindow(list.Window());
        ktest::MouseTo(at.x + 1, at.y);
        EXPECT_TRUE(PumpUntil([&] { return wcscmp(list.HoverText(), cases[1].text) == 0; }))
            << "shown: " << list.HoverText();
      }
      // Empty space right of the second column: the information goes.
      POINT empty = {list.width - 5, 5};
      ClientToScreen(list.Window(), &empty);
      ktest::MouseTo(empty.x, empty.y);
      EXPECT_TRUE(PumpUntil([&] {
        UpdateWindow(list.Window());
        return list.HoverText()[0] == 0 && list.HoverTip() == nullptr && list.InfoBox().right == list.InfoBox().left;
      }));
      DestroyWindow(bin.Window());
    }
    DestroyWindow(host.Window());
  }
}
