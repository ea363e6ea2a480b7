/*
 * Puts pictures on real buttons and tree views and turns real static controls into links, then
 * judges the result from outside: by handles, window properties, the window procedure and pixels
 * on the screen. Handles are noted while a control lives and probed again after DestroyWindow,
 * which shows whether the control freed what it owned. The choice of picture path and the opening
 * of links are replaced through function-pointer hooks, and objects scoped to a test put the
 * earlier hooks back. Those hooks report through globals, so they serve one test at a time.
 */
#include "ui/controls/LButtonImages.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../theme/tests/KThemedScreen.h"
#include "KControlDialog.h"
#include "KFramedRedBitmap.h"
#include "KMouseInput.h"
#include "KTestSupport.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/theme/LThemedButton.h"

namespace {

using ktest::FramedRedBitmap;
using ktest::kFramedRed;

// The hook is a plain function pointer without a context argument, so the path it is to report has
// to sit in a global.
LButtonPicturePath gFakePath = LButtonPicturePath::kBitmap;
LButtonPicturePath FakePath() { return gFakePath; }

// Takes the picture path given for the test's lifetime.
struct PathFake {
  // The path is stored before the hook goes in, so the first call through the hook already gets
  // the wanted answer.
  explicit PathFake(LButtonPicturePath path) {
    gFakePath = path;
    previous = SetButtonPicturePathCheck(&FakePath);
  }
  // Tests declare the fake ahead of their dialog. Locals are destroyed in reverse order, so the
  // dialog and its buttons are gone before the earlier check comes back.
  ~PathFake() { SetButtonPicturePathCheck(previous); }
  LButtonPicturePathCheck previous;
};

// Relies on GetIconInfo failing for a destroyed icon. When it succeeds it hands out new copies of
// the icon's bitmaps, which must be deleted here or each probe would leak them; a monochrome icon
// has no colour bitmap, hence the tests for null.
bool IconAlive(HICON icon) {
  ICONINFO parts = {};
  if (!GetIconInfo(icon, &parts)) return false;
  if (parts.hbmColor) DeleteObject(parts.hbmColor);
  if (parts.hbmMask) DeleteObject(parts.hbmMask);
  return true;
}

TEST(ButtonImages, PicturePathFollowsThePlatform) {
  struct Case {
    bool comCtl6, wine;
    LButtonPicturePath path;
  } cases[] = {
      {true, false, LButtonPicturePath::kImageList},
      {false, false, LButtonPicturePath::kBitmap},
      {true, true, LButtonPicturePath::kWineIcon},  // Wine reports version 6 and still shows the icon
      {false, true, LButtonPicturePath::kWineIcon},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseButtonPicturePath(c.comCtl6, c.wine), c.path) << c.comCtl6 << c.wine;
  // No PathFake is in place here, so this asks the real check and holds only where the tests run
  // under Wine.
  EXPECT_EQ(CurrentButtonPicturePath(), LButtonPicturePath::kWineIcon) << "the tests run under Wine";
}

// Each path on a real button: what the button holds, that the holder is
// emptied, and that the picture goes with the button.
TEST(ButtonImages, EachPathGivesTheButtonItsPictureAndFreesItWithTheButton) {
  // Each round makes its own fake, dialog and button, so no picture or subclass carries over from
  // one path to the next.
  for (LButtonPicturePath path :
       {LButtonPicturePath::kBitmap, LButtonPicturePath::kWineIcon, LButtonPicturePath::kImageList}) {
    SCOPED_TRACE(int(path));
    PathFake fake(path);
    ktest::ControlDialog dialog;
    const HWND button = dialog.Add(L"Button", L"", 40, BS_PUSHBUTTON);
    ASSERT_NE(button, nullptr);
    LBitmap holder;
    holder.Attach(FramedRedBitmap());
    // The raw handle is noted now because the call below empties the holder, and the later checks
    // need to know what became of this very bitmap.
    const HBITMAP given = holder.Handle();
    DlgSetButtonBitmap(&dialog, &holder, 40);
    EXPECT_EQ(holder.Handle(), nullptr) << "the bitmap is consumed";
    const WNDPROC expected = path == LButtonPicturePath::kWineIcon ? &ButtonIconPictureProc : &ButtonBitmapPictureProc;
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(button, GWLP_WNDPROC)), expected);

    HBITMAP shownBitmap = nullptr;
    HICON shownIcon = nullptr;
    // Only the plain bitmap path leaves the given bitmap itself in the button. The other two copy
    // it into an image list, so there the original has to be gone already.
    if (path == LButtonPicturePath::kBitmap) {
      shownBitmap = reinterpret_cast<HBITMAP>(SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0));
      EXPECT_EQ(shownBitmap, given);
    } else {
      EXPECT_EQ(GetObjectType(given), 0u) << "the bitmap went into the list and was deleted";
    }
    if (path == LButtonPicturePath::kWineIcon) {
      shownIcon = reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0));
      ASSERT_TRUE(IconAlive(shownIcon));
      // The frame of the mask colour is transparent in the icon, the square not.
      ICONINFO parts = {};
      // In an icon's mask a white pixel is transparent and a black one opaque. The frame is 4
      // pixels wide and the square covers 4 to 11, so (1, 1) probes the frame and (8, 8) the
      // square.
      ASSERT_TRUE(GetIconInfo(shownIcon, &parts));
      const HDC dc = CreateCompatibleDC(nullptr);
      const HGDIOBJ old = SelectObject(dc, parts.hbmMask);
      EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255)) << "frame transparent";
      EXPECT_EQ(GetPixel(dc, 8, 8), RGB(0, 0, 0)) << "square opaque";
      SelectObject(dc, parts.hbmColor);
      EXPECT_EQ(GetPixel(dc, 8, 8), kFramedRed);
      // The DC's first bitmap goes back in before the clean-up, because a bitmap still selected
      // into a DC can't be deleted.
      SelectObject(dc, old);
      DeleteDC(dc);
      DeleteObject(parts.hbmColor);
      DeleteObject(parts.hbmMask);
    }
    if (path == LButtonPicturePath::kImageList) {
      BUTTON_IMAGELIST list = {};
      // A button from before common controls 6 doesn't know this message and returns 0, which
      // skips the checks. ImageListOnAButtonOfCommonControls6 makes them on a button that must
      // answer.
      if (SendMessageW(button, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list))) {
        ASSERT_NE(list.himl, nullptr);
        EXPECT_EQ(ImageList_GetImageCount(list.himl), 1);
        EXPECT_EQ(list.uAlign, UINT(BUTTON_IMAGELIST_ALIGN_CENTER));
      }
    }
    // The button is destroyed here and not left to the dialog's destructor, so that the noted
    // handles can be probed while the test still runs.
    DestroyWindow(button);
    if (shownBitmap) {
      EXPECT_EQ(GetObjectType(shownBitmap), 0u) << "the bitmap is deleted with the button";
    }
    if (shownIcon) {
      EXPECT_FALSE(IconAlive(shownIcon)) << "the icon is destroyed with the button";
    }
  }
}

// Buttons of common controls 6, as a program with the controls' manifest
// makes them: an activation context over a manifest naming the library.
class ComCtl6Context {
 public:
  // Writes the manifest to a temporary folder and makes it the thread's active context. If any
  // step fails the cookie stays 0, so a test must ask Active() before it relies on version 6
  // buttons.
  ComCtl6Context() {
    const std::wstring manifest = folder_.File(L"controls6.manifest");
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"><dependency>"
        "<dependentAssembly><assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
        "version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>"
        "</dependentAssembly></dependency></assembly>";
    if (!ktest::WriteFileBytes(manifest, text)) return;
    ACTCTXW description = {};
    description.cbSize = sizeof description;
    description.lpSource = manifest.c_str();
    context_ = CreateActCtxW(&description);
    if (context_ != INVALID_HANDLE_VALUE && !ActivateActCtx(context_, &cookie_)) cookie_ = 0;
  }
  // The context is deactivated before its last reference is released, and on the thread that
  // activated it, since activation belongs to a thread. Each step runs only if its counterpart in
  // the constructor succeeded.
  ~ComCtl6Context() {
    if (cookie_) DeactivateActCtx(0, cookie_);
    if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
  }
  bool Active() const { return cookie_ != 0; }

 private:
  // Members are destroyed after the destructor's body, so the folder object outlives the context
  // made from the manifest inside it.
  ktest::TempDir folder_;
  HANDLE context_ = INVALID_HANDLE_VALUE;
  ULONG_PTR cookie_ = 0;
};

// The image-list path on a real button of common controls 6 (Wine has
// them too): the list is attached centred, replaced by the next picture and
// destroyed with the button.
TEST(ButtonImages, ImageListOnAButtonOfCommonControls6) {
  PathFake fake(LButtonPicturePath::kImageList);
  // This must come before the dialog: the class name "Button" is resolved through the context
  // active when the window is created, so a button made earlier would be of the old version.
  ComCtl6Context controls6;
  ASSERT_TRUE(controls6.Active());
  ktest::ControlDialog dialog;
  const HWND button = dialog.Add(L"Button", L"", 44, BS_PUSHBUTTON);
  ASSERT_NE(button, nullptr);
  LBitmap holder;
  holder.Attach(FramedRedBitmap());
  DlgSetButtonBitmap(&dialog, &holder, 44);
  BUTTON_IMAGELIST first = {};
  ASSERT_TRUE(SendMessageW(button, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&first)))
      << "a button of common controls 6 takes image lists";
  ASSERT_NE(first.himl, nullptr);
  EXPECT_EQ(first.uAlign, UINT(BUTTON_IMAGELIST_ALIGN_CENTER));
  EXPECT_EQ(ImageList_GetImageCount(first.himl), 1);
  int w = 0, h = 0;
  ImageList_GetIconSize(first.himl, &w, &h);
  // The size is that of the whole picture, mask-coloured frame included, not of the 8 x 8 square
  // inside it.
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
  // The mask colour is transparent in the list's picture.
  const HICON icon = ImageList_GetIcon(first.himl, 0, ILD_NORMAL);
  // ImageList_GetIcon builds a new icon that belongs to the caller, so it is destroyed below along
  // with the bitmap copies from GetIconInfo.
  ICONINFO parts = {};
  ASSERT_TRUE(GetIconInfo(icon, &parts));
  const HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, parts.hbmMask);
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 8, 8), RGB(0, 0, 0));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(parts.hbmColor);
  DeleteObject(parts.hbmMask);
  DestroyIcon(icon);

  // The first call emptied the holder, so it can take a fresh bitmap. The second call on the same
  // button goes through replacement, not first-time set-up.
  holder.Attach(FramedRedBitmap());
  DlgSetButtonBitmap(&dialog, &holder, 44);
  BUTTON_IMAGELIST second = {};
  ASSERT_TRUE(SendMessageW(button, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&second)));
  EXPECT_NE(second.himl, nullptr);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(button, GWLP_WNDPROC)), &ButtonBitmapPictureProc);
  DestroyWindow(button);
  EXPECT_EQ(GetPropW(button, L_PICTURE_SUBCLASS_PROPERTY), nullptr);
}

TEST(ButtonImages, ASecondPictureReplacesTheFirstAndKeepsOneSubclass) {
  PathFake fake(LButtonPicturePath::kWineIcon);
  ktest::ControlDialog dialog;
  const HWND button = dialog.Add(L"Button", L"", 41, BS_PUSHBUTTON);
  LBitmap holder;
  holder.Attach(FramedRedBitmap());
  DlgSetButtonBitmap(&dialog, &holder, 41);
  const HICON first = reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0));
  // This is the procedure the picture subclass passes messages on to. If a second installation
  // stored the procedure then current, it would store the subclass itself, and the next message
  // passed on would recurse without end.
  const WNDPROC below = StoredWindowProc(button, L_PICTURE_SUBCLASS_PROPERTY);
  holder.Attach(FramedRedBitmap());
  DlgSetButtonBitmap(&dialog, &holder, 41);
  const HICON second = reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0));
  EXPECT_NE(second, first);
  EXPECT_FALSE(IconAlive(first)) << "the replaced icon is destroyed";
  EXPECT_EQ(StoredWindowProc(button, L_PICTURE_SUBCLASS_PROPERTY), below) << "never chained to itself";
  // A shared icon set afterwards is never destroyed by the button; the one
  // the button made is.
  const HICON shared = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  // LoadIconW returns a shared icon, and loading the same resource again gives the same handle.
  // That is why the button's icon can be compared with it below, and why destroying it would hurt
  // its other users.
  ASSERT_NE(shared, nullptr);
  DlgSetButtonIcon(&dialog, 41, MAKEINTRESOURCEW(1));
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0)), shared);
  EXPECT_FALSE(IconAlive(second));
  DestroyWindow(button);
  EXPECT_TRUE(IconAlive(shared));
}

// The subclass is installed once, by whichever picture came first: an icon
// of a dark window and then a bitmap are both freed with the button.
TEST(ButtonImages, PicturesOfBothKindsAreFreedWhicheverCameFirst) {
  PathFake fake(LButtonPicturePath::kBitmap);
  ktest::ControlDialog dialog;
  // The dark theme has to be on before the icon is set, because the grey twin is made at that
  // moment and only for a themed window.
  dialog.SetThemed(true);
  const HWND button = dialog.Add(L"Button", L"", 45, BS_PUSHBUTTON);
  DlgSetButtonIcon(&dialog, 45, MAKEINTRESOURCEW(1));
  const HBITMAP grey = ButtonIconDisabledLook(button);
  ASSERT_NE(grey, nullptr);
  LBitmap holder;
  holder.Attach(FramedRedBitmap());
  DlgSetButtonBitmap(&dialog, &holder, 45);
  const HBITMAP shown = reinterpret_cast<HBITMAP>(SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0));
  ASSERT_NE(shown, nullptr);
  // The icon came first, so its procedure stays installed although a bitmap followed. It therefore
  // has to free the bitmap as well as the grey twin, which the checks after DestroyWindow confirm.
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(button, GWLP_WNDPROC)), &ButtonIconPictureProc);
  DestroyWindow(button);
  EXPECT_EQ(GetObjectType(shown), 0u);
  EXPECT_EQ(GetObjectType(grey), 0u);
}

TEST(ButtonImages, ButtonIconsOfDarkAndPlainWindows) {
  struct Case {
    bool themed;
    const wchar_t* icon;
    // shown means the button returns an icon for BM_GETIMAGE; images means it also carries the
    // grey twin. A plain window has the first without the second.
    bool shown, images;
  } cases[] = {
      {false, MAKEINTRESOURCEW(1), true, false},
      {true, MAKEINTRESOURCEW(1), true, true},      // dark: the grey twin for the disabled look
      {true, MAKEINTRESOURCEW(999), false, false},  // no such icon: the button stays as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.themed);
    ktest::ControlDialog dialog;
    dialog.SetThemed(c.themed);
    const HWND button = dialog.Add(L"Button", L"", 42, BS_PUSHBUTTON | BS_ICON);
    DlgSetButtonIcon(&dialog, 42, c.icon);
    EXPECT_EQ(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0) != 0, c.shown);
    EXPECT_EQ(ButtonIconDisabledLook(button) != nullptr, c.images);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(button, GWLP_WNDPROC)), &ButtonIconPictureProc)
        << "the subclass is installed all the same";
    DestroyWindow(button);
    EXPECT_EQ(GetPropW(button, L_BUTTON_ICON_PTR_PROPERTY), nullptr);
  }
}

// A dark window's push button paints the icon's grey twin while disabled:
// the blue test icon shows in blue while enabled, and in greys only, where
// a disabled button without an icon shows its bare face, when disabled.
TEST(ButtonImages, DarkButtonsPaintTheGreyTwinWhileDisabled) {
  ktest::ControlDialog dialog(true);
  const HWND withIcon = dialog.Add(L"Button", L"", 47, BS_PUSHBUTTON | BS_ICON);
  const HWND bare = dialog.Add(L"Button", L"", 48, BS_PUSHBUTTON | BS_ICON);
  // The comparison yields 0 or 1, which puts the first button at x = 20 and the bare one at 100,
  // 20 pixels apart. Both are 60 x 50, as the pixel-by-pixel comparison below needs.
  for (HWND b : {withIcon, bare}) SetWindowPos(b, nullptr, 20 + (b == bare) * 80, 20, 60, 50, SWP_NOZORDER);
  ASSERT_TRUE(ThemePushButton(&dialog, 47));
  ASSERT_TRUE(ThemePushButton(&dialog, 48));
  DlgSetButtonIcon(&dialog, 47, MAKEINTRESOURCEW(1));
  ASSERT_NE(ButtonIconDisabledLook(withIcon), nullptr);
  // The captures read the screen itself, so the dialog must be visible and not covered by other
  // windows.
  ktest::ShowOnTop(dialog.Window(), 100, 100);
  const COLORREF blue = RGB(0, 0, 255);
  ktest::ScreenArea enabled;
  // Painting comes some time after the window is shown, so the button is captured again and again
  // for up to three seconds. The last capture stays in enabled, and the check below then reports
  // its real count after a timeout.
  ktest::PumpMessagesUntil(
      [&] {
        enabled = ktest::CaptureClient(withIcon);
        return enabled.Count(blue) >= 100;
      },
      3000);
  EXPECT_GE(enabled.Count(blue), 100) << "the icon in its own colour";

  EnableWindow(withIcon, FALSE);
  EnableWindow(bare, FALSE);
  ktest::PumpFor(200);
  const ktest::ScreenArea disabled = ktest::CaptureClient(withIcon);
  const ktest::ScreenArea face = ktest::CaptureClient(bare);
  // This must stop the test on a mismatch, since the loop below uses one index for both captures.
  ASSERT_EQ(disabled.pixels.size(), face.pixels.size());
  EXPECT_EQ(disabled.Count(blue), 0);
  int drawn = 0;
  for (size_t i = 0; i < disabled.pixels.size(); ++i) {
    // A pixel equal to the bare button's belongs to the face and says nothing about the twin. Only
    // the differing ones are counted and must be grey, that is, have equal red, green and blue.
    if (disabled.pixels[i] == face.pixels[i]) continue;
    ++drawn;
    const COLORREF c = disabled.pixels[i];
    EXPECT_TRUE(GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c)) << std::hex << c;
    // Leaves at a failure, so that one wrong colour doesn't repeat the message for every pixel of
    // the picture.
    if (HasFailure()) break;
  }
  EXPECT_GE(drawn, 100) << "the grey twin is drawn over the face";

  // Without the twin the painter falls back to the system's disabled look,
  // which the twin replaces: the two differ.
  const HWND plainDisabled = dialog.Add(L"Button", L"", 49, BS_PUSHBUTTON | BS_ICON);
  // Third place in the same row (20 + 2 * 80), with the same size as the others so that the
  // captures can be compared.
  SetWindowPos(plainDisabled, nullptr, 180, 20, 60, 50, SWP_NOZORDER);
  ASSERT_TRUE(ThemePushButton(&dialog, 49));
  DlgSetButtonIcon(&dialog, 49, MAKEINTRESOURCEW(1));
  // Removing the property hands its pointer to the test, which must delete it. It is done before
  // the button is disabled, so the disabled look is painted without a twin from the start.
  delete static_cast<LButtonIconImages*>(RemovePropW(plainDisabled, L_BUTTON_ICON_PTR_PROPERTY));
  EnableWindow(plainDisabled, FALSE);
  ktest::PumpFor(200);
  const ktest::ScreenArea fallback = ktest::CaptureClient(plainDisabled);
  EXPECT_NE(fallback.pixels, disabled.pixels);
}

TEST(ButtonImages, BitmapResourceOfButton2039) {
  ktest::ControlDialog dialog;
  const HWND button = dialog.Add(L"Button", L"", 2039, BS_PUSHBUTTON);
  // The failing resource has to come first: once a picture has been set, the property exists and
  // could no longer show that nothing was installed.
  DlgSetButtonBitmapResource2039(&dialog, MAKEINTRESOURCEW(4711));
  EXPECT_EQ(GetPropW(button, L_PICTURE_SUBCLASS_PROPERTY), nullptr) << "a resource that does not load: unchanged";
  DlgSetButtonBitmapResource2039(&dialog, MAKEINTRESOURCEW(101));
  EXPECT_NE(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0), 0) << "Wine shows it as the icon";
  EXPECT_NE(GetPropW(button, L_PICTURE_SUBCLASS_PROPERTY), nullptr);
}

TEST(ButtonImages, TreeViewIconsSkipMissingOnesAndReplaceTheList) {
  ktest::ControlDialog dialog;
  const HWND tree = dialog.Add(WC_TREEVIEWW, L"", 43);
  ASSERT_NE(tree, nullptr);
  // The 0 ends the list and isn't an icon. Of the three ids before it 9999 has no icon and is
  // skipped, which leaves the two images counted below.
  const int ids[] = {1, 9999, 306, 0};
  TreeViewSetIcons(ids, &dialog, 43);
  const auto first = reinterpret_cast<HIMAGELIST>(SendMessageW(tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(first), 2);
  int w = 0, h = 0;
  ImageList_GetIconSize(first, &w, &h);
  EXPECT_EQ(w, GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(h, GetSystemMetrics(SM_CYSMICON));
  const int again[] = {317, 0};
  TreeViewSetIcons(again, &dialog, 43);
  const auto second = reinterpret_cast<HIMAGELIST>(SendMessageW(tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0));
  EXPECT_NE(second, first);
  EXPECT_EQ(ImageList_GetImageCount(second), 1);
}

// --- Link labels ---

TEST(LinkTargets, OnlyAddressesAndExistingFilesThatRunNothingAreOpened) {
  struct Case {
    const wchar_t* target;
    bool openable;
    const char* why;
  } cases[] = {
      {L"https://example.org/help?a=1#b", true, "a web address"},
      {L"HTTP://example.org", true, "the scheme in any case"},
      {L"C:\\docs\\manual.pdf", true, "an existing document"},
      {L"\\\\server\\share\\notes.txt", true, "a document on a share"},
      {L"C:\\docs", true, "an existing folder"},
      {L"", false, "empty"},
      {L"https://", false, "no host"},
      {L"https:///etc", false, "no host before the path"},
      {L"https://example.org/a b", false, "a space would split the command"},
      {L"https://example.org/\"x", false, "a quote"},
      {L"https://example.org/\nx", false, "a control character"},
      {L"calc.exe", false, "a program name"},
      {L"cmd /c del C:\\x", false, "a command line"},
      {L"C:\\docs\\setup.exe", false, "an existing program"},
      {L"C:\\docs\\run.BAT", false, "a batch file, in any case"},
      {L"C:\\docs\\start.lnk", false, "a shortcut"},
      {L"C:\\docs\\missing.pdf", false, "a file that is not there"},
      {L"file:///C:/docs/manual.pdf", false, "other schemes"},
      {L"javascript:alert(1)", false, "a script address"},
      {L"docs\\manual.pdf", false, "a relative path"},
      {L"C:\\docs\\manual.pdf:stream", false, "an alternate stream"},
      {L"\\\\?\\C:\\docs\\manual.pdf", false, "a device path"},
  };
  // Stands in for the disk and reports every path but one as existing. The programs, the batch
  // file and the shortcut are thus refused for what they are, not because they are absent.
  auto exists = [](const wchar_t* path) { return std::wstring(path) != L"C:\\docs\\missing.pdf"; };
  for (const Case& c : cases) EXPECT_EQ(IsOpenableLinkTarget(c.target, exists), c.openable) << c.why;
  EXPECT_FALSE(IsOpenableLinkTarget(nullptr, exists));
  // The address has an accepted form and is 20 characters over the limit, the length of its
  // prefix, so its length alone gets it refused.
  const std::wstring tooLong = L"https://example.org/" + std::wstring(L_LINK_TARGET_MAX_CHARS, L'a');
  EXPECT_FALSE(IsOpenableLinkTarget(tooLong.c_str(), exists)) << "longer than a label keeps";
}

// The opener is a plain function pointer too, so what it receives is collected in a global.
// LinkDialog clears it, and each test's counts start at zero.
std::vector<std::wstring> gOpened;
void RecordOpen(const wchar_t* target) { gOpened.push_back(target); }

// A dialog that records the commands its OnCommand receives (after the
// hooks).
class LinkDialog : public ktest::ControlDialog {
 public:
  // From here until the destructor runs, a link that would be opened is only recorded, so clicking
  // in a test starts no browser or program.
  explicit LinkDialog(bool themed = false) : ControlDialog(themed) {
    previousOpener = SetLinkOpener(&RecordOpen);
    gOpened.clear();
  }
  ~LinkDialog() override { SetLinkOpener(previousOpener); }
  // The base class notes each WM_COMMAND on arrival, before LDialog handles it. A command found in
  // commands but missing from received was therefore held back on the way to OnCommand.
  void OnCommand(UINT id, UINT code) override { received.push_back({id, code}); }
  HWND Label(int id, const wchar_t* text) {
    const HWND label = Add(L"Static", text, id);
    // The remainder picks one of four rows 40 pixels apart: ids 52, 53 and 54 land at y = 20, 60
    // and 100. Labels 24 pixels high don't overlap there, and a click hits only the one meant.
    SetWindowPos(label, nullptr, 20, 20 + 40 * (id % 4), 160, 24, SWP_NOZORDER | SWP_NOACTIVATE);
    return label;
  }
  struct Received {
    UINT id, code;
  };
  std::vector<Received> received;
  LLinkOpener previousOpener;
};

// Both points are in screen coordinates. Messages are pumped after each step so that the label
// handles the press before the pointer moves, and the move before the release.
void PressAndRelease(POINT press, POINT release) {
  ktest::MouseTo(press.x, press.y);
  ktest::PumpFor(60);
  ktest::MouseButton(true);
  ktest::PumpFor(60);
  ktest::MouseTo(release.x, release.y);
  ktest::PumpFor(60);
  ktest::MouseButton(false);
  ktest::PumpFor(150);
}

TEST(LinkLabels, MadeTwiceKeepsOneUnderlinedFontAndOneProcedure) {
  LinkDialog dialog;
  const HWND label = dialog.Label(50, L"Help");
  DlgMakeHyperlink(&dialog, 50, L"https://example.org/a");
  const HANDLE font = GetPropW(label, L_LINK_FONT_PROPERTY);
  ASSERT_NE(font, nullptr);
  LOGFONTW logFont = {};
  GetObjectW(font, sizeof logFont, &logFont);
  EXPECT_TRUE(logFont.lfUnderline);
  EXPECT_EQ(reinterpret_cast<HANDLE>(SendMessageW(label, WM_GETFONT, 0, 0)), font);
  EXPECT_TRUE(GetWindowLongPtrW(label, GWL_STYLE) & SS_NOTIFY) << "a static without it never sees the mouse";
  // This value must survive the second call and must not be HyperlinkLabelProc: a label procedure
  // that chained to itself would recurse without end.
  const LONG_PTR below = GetWindowLongPtrW(label, GWLP_USERDATA);
  DlgMakeHyperlink(&dialog, 50, L"https://example.org/b");
  EXPECT_EQ(GetPropW(label, L_LINK_FONT_PROPERTY), font);
  EXPECT_EQ(GetWindowLongPtrW(label, GWLP_USERDATA), below);
  EXPECT_NE(below, reinterpret_cast<LONG_PTR>(&HyperlinkLabelProc));
  // ReadLinkTarget is given no length, so the caller has to supply a buffer of this full size.
  std::vector<wchar_t> target(L_LINK_OPEN_BUFFER_UNITS);
  ASSERT_TRUE(ReadLinkTarget(label, target.data()));
  EXPECT_STREQ(target.data(), L"https://example.org/b");
  // A target longer than the block holds is cut, never written past it.
  const std::wstring longTarget(L_LINK_TARGET_MAX_CHARS + 500, L'x');
  // The text is 500 characters over the limit; what is read back must have exactly
  // L_LINK_TARGET_MAX_CHARS, so the end was dropped and the rest kept.
  ASSERT_TRUE(StoreLinkTarget(label, longTarget.c_str()));
  ASSERT_TRUE(ReadLinkTarget(label, target.data()));
  EXPECT_EQ(wcslen(target.data()), L_LINK_TARGET_MAX_CHARS);

  DestroyWindow(label);
  EXPECT_EQ(GetObjectType(font), 0u) << "the font goes with the label";
}

TEST(LinkLabels, ColourOfPlainAndDarkWindows) {
  for (bool themed : {false, true}) {
    LinkDialog dialog(themed);
    const HWND label = dialog.Label(51, L"Link");
    DlgMakeHyperlinkLabel(&dialog, 51);
    const HDC dc = GetDC(label);
    // Sends by hand what a static control sends its parent before painting. The dialog answers by
    // setting the text colour in the DC, so the same DC must be read before it is released.
    SendMessageW(dialog.Window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(label));
    // Plain: Wine's style has no "TEXTSTYLE" class, so the fixed link blue.
    EXPECT_EQ(GetTextColor(dc), themed ? L_DARK_LINK_COLOUR : L_PLAIN_LINK_COLOUR);
    ReleaseDC(label, dc);
  }
}

// Real clicks with the system's input: a click on a label without a target
// reaches the dialog as WM_COMMAND, a press released outside does nothing,
// a label with a target opens it (through the recorder), and a target that
// would run a command is never opened.
TEST(LinkLabels, ClicksAsTheUserMakesThem) {
  LinkDialog dialog;
  const HWND plain = dialog.Label(52, L"Report");
  const HWND web = dialog.Label(53, L"Web site");
  const HWND command = dialog.Label(54, L"Run");
  // Label 52 gets no target and so reports to the dialog; the other two get one and go to the
  // opener instead.
  DlgMakeHyperlinkLabel(&dialog, 52);
  DlgMakeHyperlink(&dialog, 53, L"https://example.org/kestrova");
  DlgMakeHyperlink(&dialog, 54, L"cmd.exe /c echo unsafe");
  ktest::ShowOnTop(dialog.Window(), 100, 100);

  ktest::ClickControl(plain);
  ktest::PumpFor(200);
  ASSERT_EQ(dialog.received.size(), 1u);
  EXPECT_EQ(dialog.received[0].id, 52u);
  EXPECT_EQ(dialog.received[0].code, 0u);
  ASSERT_FALSE(dialog.commands.empty());
  // For a command from a control lParam is the control's window, so this shows that the label sent
  // it and not a menu.
  EXPECT_EQ(HWND(dialog.commands.back().lParam), plain);

  const POINT inside = ktest::WindowCentre(plain);
  RECT r = {};
  GetWindowRect(plain, &r);
  PressAndRelease(inside, {r.right + 30, inside.y});
  EXPECT_EQ(dialog.received.size(), 1u) << "released outside: nothing";
  // The right edge from GetWindowRect is exclusive. With a label 160 pixels wide the last column
  // is left + 159, so r.right is the first pixel outside and the tightest case of a release that
  // must not count.
  PressAndRelease(inside, {r.right, inside.y});
  EXPECT_EQ(dialog.received.size(), 1u) << "the right edge is outside";

  ktest::ClickControl(web);
  ktest::PumpFor(200);
  ASSERT_EQ(gOpened.size(), 1u);
  EXPECT_EQ(gOpened[0], L"https://example.org/kestrova");
  EXPECT_EQ(dialog.received.size(), 1u) << "a label with a target sends no command";

  ktest::ClickControl(command);
  ktest::PumpFor(200);
  // The count is still the 1 left by the web label: the command target never got as far as the
  // recorder.
  EXPECT_EQ(gOpened.size(), 1u) << "a command line is refused";
}

TEST(LinkLabels, DoubleClickEnableAndDisableNeverReachTheDialog) {
  LinkDialog dialog;
  const HWND label = dialog.Label(55, L"Link");
  DlgMakeHyperlinkLabel(&dialog, 55);
  // The notifications are sent directly, with the id in the low word and the code in the high
  // word, so no real double click or disabling is needed. Of the four only the single click may
  // pass through to OnCommand.
  for (WORD code : {WORD(STN_CLICKED), WORD(STN_DBLCLK), WORD(STN_ENABLE), WORD(STN_DISABLE)})
    SendMessageW(dialog.Window(), WM_COMMAND, MAKEWPARAM(55, code), reinterpret_cast<LPARAM>(label));
  ASSERT_EQ(dialog.received.size(), 1u);
  EXPECT_EQ(dialog.received[0].code, UINT(STN_CLICKED));
}

}  // namespace
