/*
 * Drives the custom window classes with sent messages, real mouse and keyboard input and real
 * painting, inside one shared dialog. Logged writes the operations it overrides into a text log
 * that the tests compare with an expected string, and four subclasses add the four paint paths.
 * Attached creates a control and binds a window object to it for the length of a test. Sent
 * messages act at once, but input and posted messages need the queue pumped, so tests pump or wait
 * before they read the log, and clear it first to drop what earlier steps left. Keyboard state and
 * the pointer outlive a test, so they are put back where they were changed.
 */
#include "ui/draw/LCustomWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KCustomWindowFixture.h"
#include "KTestSupport.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LGdiDrawContext.h"

namespace {

using ktest::DispatchMessagesFor;
using ktest::PumpUntil;
using ktest::ShownDialog;

// A 32-bit value has at most 8 hex digits, so 16 characters hold it with its terminator.
std::string Hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "%x", v);
  return text;
}

// Logs every operation; the paint paths fill the paint rectangle with
// `colour` and note what the context was.
template <typename Base>
class Logged : public Base {
 public:
  std::string log;
  // When false, the move that brings the pointer in is reported as an enter only, without a move
  // of its own.
  bool wantsCursor = true;
  // True ends a first press with answer 1; false passes the same key on to OnKeyRepeat.
  bool keyDownAnswer = true;
  COLORREF colour = RGB(0x20, 0x90, 0xE0);
  RECT lastPaint = {};
  bool lastGdiplus = false;
  bool lastMemoryDc = false;
  int paints = 0;

  bool WantsCursor() override { return wantsCursor; }
  // Each entry ends in a space, so entries join without separators and a whole sequence can be
  // compared as one string, order included.
  void OnMouseEnter() override { log += "enter "; }
  void OnMouseLeave() override { log += "leave "; }
  void OnMouseMove(int x, int y) override { Note("move", x, y); }
  void OnMouseHover(int x, int y) override { Note("hover", x, y); }
  void OnLButtonDown(int x, int y) override { Note("ldown", x, y); }
  void OnLButtonUp(int x, int y) override { Note("lup", x, y); }
  void OnLButtonDblClk(int x, int y) override { Note("ldbl", x, y); }
  void OnRButtonDown(int x, int y) override { Note("rdown", x, y); }
  void OnRButtonUp(int x, int y) override { Note("rup", x, y); }
  void OnMButtonDown(int x, int y) override { Note("mdown", x, y); }
  void OnMButtonUp(int x, int y) override { Note("mup", x, y); }
  void OnMouseWheel(int x, int y, int delta) override {
    log += "wheel " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(delta) + " ";
  }
  void OnMouseHWheel(int x, int y, int delta) override {
    log += "hwheel " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(delta) + " ";
  }
  // The low bits hold the key code and the bits above it the modifiers: 0x10000 for Alt, 0x20000
  // for Ctrl, 0x40000 for Shift. Ctrl+Shift+A is logged as 60041.
  bool OnKeyDown(uint32_t key) override {
    log += "down:" + Hex(key) + " ";
    return keyDownAnswer;
  }
  bool OnKeyRepeat(uint32_t key) override {
    log += "repeat:" + Hex(key) + " ";
    return false;
  }
  bool OnKeyUp(uint32_t key) override {
    log += "up:" + Hex(key) + " ";
    return false;
  }
  bool OnChar(uint32_t c) override {
    log += "char:" + Hex(c) + " ";
    return false;
  }
  bool OnSetFocus() override {
    log += "focus ";
    return false;
  }
  bool OnKillFocus() override {
    log += "unfocus ";
    return false;
  }
  // The base is a template parameter, so its members are found only through this.
  void OnSize() override { log += "size " + std::to_string(this->width) + "x" + std::to_string(this->height) + " "; }
  void OnCommand(WPARAM wParam, UINT code) override {
    log += "command " + std::to_string(LOWORD(wParam)) + ":" + std::to_string(code) + " ";
  }

 protected:
  void Note(const char* what, int x, int y) {
    log += std::string(what) + " " + std::to_string(x) + "," + std::to_string(y) + " ";
  }
  // Called from within each paint operation, while the context is live. The type of its device
  // context tells a buffer's memory bitmap from direct drawing to the window.
  void Painted(LGdiDrawContext* context, bool gdiplus) {
    ++paints;
    lastPaint = context->PaintRect();
    lastGdiplus = gdiplus;
    lastMemoryDc = GetObjectType(context->Dc()) == OBJ_MEMDC;
  }
};

class GdiplusWindow : public Logged<LCustomWindow> {
 public:
  void Draw(LDrawContext* context) override {
    // A bound Graphics object is the sign that this path really runs through GDI+.
    Painted(context, context->Graphics() != nullptr);
    context->FillPaintRect(LBrush(colour));
  }
};
class BufferedGdiplusWindow : public Logged<LBufferedCustomWindow> {
 public:
  void DrawBuffered(LDrawContext* context) override {
    Painted(context, context->Graphics() != nullptr);
    context->FillPaintRect(LBrush(colour));
  }
};
class GdiWindow : public Logged<LCustomWindowGdi> {
 public:
  // This context type is the plain GDI one, so there is no Graphics to ask about and false is
  // passed outright.
  void Draw(LGdiDrawContext* context) override {
    Painted(context, false);
    context->FillRectColourGdi(colour);
  }
};
class BufferedGdiWindow : public Logged<LBufferedCustomWindowGdi> {
 public:
  void DrawBuffered(LGdiDrawContext* context) override {
    Painted(context, false);
    context->FillRectColourGdi(colour);
  }
};

constexpr UINT kId = 100;

// A control of 120 x 80 at (10, 10) of the shared dialog, attached to its
// object; both go with the fixture.
template <typename Window = GdiWindow>
struct Attached {
  // Members are built from the top and destroyed from the bottom, so GDI+ runs before the window
  // object exists and until after it is gone.
  ktest::GdiplusSession gdiplus;
  ShownDialog& dialog = ktest::SharedDialog();
  // Built before the control is added, because constructing it registers the window class the
  // control needs.
  Window object;
  HWND control = nullptr;
  Attached() {
    SetForegroundWindow(dialog.dialog.Window());
    control = dialog.AddControl(kId, 10, 10, 120, 80);
    object.Attach(&dialog.dialog, kId);
    // Creation, attaching and the first paint leave messages behind; they are handled and their
    // log dropped, so a test starts with an empty log.
    DispatchMessagesFor();
    object.log.clear();
  }
  // Runs before the members are destroyed, so the control's last messages still find a living
  // object.
  ~Attached() { DestroyWindow(control); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;
};

TEST(CustomWindow, AttachBindsTheControlAndItsSizeAndDetachesWhenDestroyed) {
  ShownDialog& dialog = ktest::SharedDialog();
  HWND control = nullptr;
  {
    GdiWindow object;  // registers the class
    control = dialog.AddControl(kId, 10, 10, 120, 80);
    ASSERT_NE(control, nullptr);
    // Before attaching, the class's default handling answers.
    EXPECT_EQ(SendMessageW(control, WM_ERASEBKGND, 0, 0), 0);
    EXPECT_EQ(object.Window(), nullptr);
    EXPECT_EQ(object.Cursor(), LoadCursorW(nullptr, IDC_ARROW));
    // An id without a control leaves the object unattached, and it can still be attached properly
    // afterwards.
    object.Attach(&dialog.dialog, 999);  // no such control
    EXPECT_EQ(object.Window(), nullptr);
    object.Attach(&dialog.dialog, kId);
    EXPECT_EQ(object.Window(), control);
    EXPECT_EQ(object.Owner(), &dialog.dialog);
    EXPECT_EQ(object.width, 120);
    EXPECT_EQ(object.height, 80);
    EXPECT_EQ(SendMessageW(control, WM_ERASEBKGND, 0, 0), 1) << "the background is never erased";
    // SetWindowPos sends the size message before it returns, so the log is complete without
    // pumping.
    SetWindowPos(control, nullptr, 0, 0, 150, 60, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(object.log, "size 150x60 ");
  }
  // The destroyed object has cleared the window's user data, and the erase answer is back to the
  // default 0: messages no longer reach the object.
  EXPECT_EQ(GetWindowLongPtrW(control, GWLP_USERDATA), 0);
  EXPECT_EQ(SendMessageW(control, WM_ERASEBKGND, 0, 0), 0) << "the window outlived its object";
  DestroyWindow(control);
}

// Keys as the window gets them, with the modifiers held in the thread's
// keyboard state.
TEST(CustomWindow, KeysCarryTheirModifiersAndRepeatsGoToTheirOwnOperation) {
  struct Case {
    const char* name;
    std::vector<BYTE> held;
    UINT message;
    WPARAM key;
    bool repeat;
    bool downAnswer;
    const char* log;
    LRESULT answer;
  };
  // Expected codes are the virtual key plus its modifier bits: F4 is 0x73, with Alt 0x10073; Left
  // is 0x25, with all three 0x70025. A key-up carries no modifiers even while they are held.
  const Case cases[] = {
      {"first press, handled", {}, WM_KEYDOWN, 'A', false, true, "down:41 ", 1},
      {"first press refused goes on to the repeat", {}, WM_KEYDOWN, 'A', false, false, "down:41 repeat:41 ", 0},
      {"auto-repeat", {}, WM_KEYDOWN, 'A', true, true, "repeat:41 ", 0},
      {"ctrl+shift", {VK_CONTROL, VK_SHIFT}, WM_KEYDOWN, 'A', false, true, "down:60041 ", 1},
      {"alt through the system key", {VK_MENU}, WM_SYSKEYDOWN, VK_F4, false, true, "down:10073 ", 1},
      {"every modifier on a repeat",
       {VK_CONTROL, VK_MENU, VK_SHIFT},
       WM_KEYDOWN,
       VK_LEFT,
       true,
       true,
       "repeat:70025 ",
       0},
      {"key-up is bare", {VK_CONTROL, VK_SHIFT}, WM_KEYUP, 'A', false, true, "up:41 ", 0},
      {"character", {VK_SHIFT}, WM_CHAR, L'\x00E9', false, true, "char:e9 ", 0},
  };
  Attached<> a;
  for (const Case& c : cases) {
    BYTE state[256] = {};
    // The high bit of an entry marks the key as held.
    for (BYTE key : c.held) state[key] = 0x80;
    SetKeyboardState(state);
    a.object.keyDownAnswer = c.downAnswer;
    a.object.log.clear();
    // Bit 30 says the key was already down, which is how Windows marks an auto-repeat; the low 1
    // is the repeat count.
    const LPARAM lParam = 1 | (c.repeat ? (1 << 30) : 0);
    const LRESULT answer = SendMessageW(a.control, c.message, c.key, lParam);
    EXPECT_EQ(a.object.log, c.log) << c.name;
    // Only the key-down messages have their answer compared, so the answer column has no effect in
    // the key-up and character rows.
    if (c.message != WM_KEYUP && c.message != WM_CHAR) {
      EXPECT_EQ(answer, c.answer) << c.name;
    }
  }
  // The state belongs to the thread; left as it is, later tests would see these keys held.
  BYTE none[256] = {};
  SetKeyboardState(none);
}

// Typed on the keyboard. A window of a program tested beside this one may
// take the focus in between: the keys are typed again then.
TEST(CustomWindow, TypedCtrlShiftAReachesTheFocusedWindowWithItsModifiers) {
  Attached<> a;
  // Filled from both ends: entry i presses a key and entry 5 - i releases it, giving Ctrl, Shift,
  // A down, then A, Shift, Ctrl up.
  INPUT input[6] = {};
  const WORD keys[] = {VK_CONTROL, VK_SHIFT, 'A'};
  for (int i = 0; i < 3; ++i) {
    input[i].type = input[5 - i].type = INPUT_KEYBOARD;
    input[i].ki.wVk = input[5 - i].ki.wVk = keys[i];
    input[5 - i].ki.dwFlags = KEYEVENTF_KEYUP;
  }
  // A modifier's own press already carries its bit, so Ctrl (0x11) arrives as 20011. Ctrl with A
  // makes control character 1, and the releases are bare.
  const std::string typed = "down:20011 down:60010 down:60041 char:1 up:41 up:10 up:11 ";
  for (int attempt = 0; attempt < 3 && a.object.log != typed; ++attempt) {
    SetForegroundWindow(a.dialog.dialog.Window());
    SetFocus(a.control);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == a.control; }));
    a.object.log.clear();
    SendInput(6, input, sizeof(INPUT));
    // Ctrl is released last, so its key-up marks the end of the sequence. A timeout is not an
    // error here: the loop tries again, at most three times.
    PumpUntil([&] { return a.object.log.find("up:11") != std::string::npos; });
  }
  EXPECT_EQ(a.object.log, typed);
}

TEST(CustomWindow, WantsAllKeysAddsItselfToTheDialogCode) {
  Attached<> a;
  // Kept so that the second answer can be shown to differ by this one flag and nothing else.
  const LRESULT plain = SendMessageW(a.control, WM_GETDLGCODE, 0, 0);
  EXPECT_EQ(plain & DLGC_WANTALLKEYS, 0);
  a.object.SetWantsAllKeys(true);
  EXPECT_EQ(SendMessageW(a.control, WM_GETDLGCODE, 0, 0), plain | DLGC_WANTALLKEYS);
}

TEST(CustomWindow, ButtonsWheelsFocusAndCommandsReachTheirOperations) {
  Attached<> a;
  // Wheel messages carry screen coordinates, unlike the button messages, so the client point (5,
  // 7) is converted here and must come back as 5,7 in the log.
  const POINT screen = ktest::ScreenPoint(a.control, 5, 7);
  const LPARAM at = MAKELPARAM(screen.x, screen.y);
  // Coordinates and wheel steps are signed 16-bit values: -2 read as unsigned would be logged as
  // 65534. An empty log means that the message calls no logged operation, as for the right double
  // click.
  const struct {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    const char* log;
  } cases[] = {
      {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4), "ldown 3,4 "},
      {WM_LBUTTONUP, 0, MAKELPARAM(3, 4), "lup 3,4 "},
      {WM_LBUTTONDBLCLK, 0, MAKELPARAM(3, 4), "ldbl 3,4 "},
      {WM_RBUTTONDOWN, 0, MAKELPARAM(-2, 4), "rdown -2,4 "},
      {WM_RBUTTONUP, 0, MAKELPARAM(3, -9), "rup 3,-9 "},
      {WM_MBUTTONDOWN, 0, MAKELPARAM(3, 4), "mdown 3,4 "},
      {WM_MBUTTONUP, 0, MAKELPARAM(3, 4), "mup 3,4 "},
      {WM_RBUTTONDBLCLK, 0, MAKELPARAM(3, 4), ""},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), at, "wheel 5,7,-120 "},
      {WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA * 2), at, "hwheel 5,7,240 "},
      {WM_COMMAND, MAKEWPARAM(7, 3), 0, "command 7:3 "},
      {WM_MOUSELEAVE, 0, 0, ""},  // not inside: nothing
      {WM_MOUSEHOVER, 0, MAKELPARAM(3, 4), ""},
  };
  for (const auto& c : cases) {
    a.object.log.clear();
    SendMessageW(a.control, c.message, c.wParam, c.lParam);
    EXPECT_EQ(a.object.log, c.log) << "message " << std::hex << c.message;
  }
  a.object.log.clear();
  SetFocus(a.control);
  // Both focus changes are sent within the calls, so the log is ready without pumping.
  SetFocus(nullptr);
  EXPECT_EQ(a.object.log, "focus unfocus ");
}

// The pointer moved by the mouse: into the window, over it, resting, out.
TEST(CustomWindow, TheMouseEntersMovesHoversAndLeavesInOrder) {
  for (const bool wantsCursor : {true, false}) {
    Attached<> a;
    a.object.wantsCursor = wantsCursor;
    // The control spans (10, 10) to (130, 90) in the dialog, so (200, 200) is outside it and the
    // next move is a true entry.
    ktest::MovePointer(ktest::ScreenPoint(a.dialog.dialog.Window(), 200, 200));
    DispatchMessagesFor(50);
    a.object.log.clear();
    ktest::MovePointer(ktest::ScreenPoint(a.control, 20, 30));
    // Windows merges pending mouse moves into the latest one, so without this wait the move to
    // (20, 30) might never be seen.
    ASSERT_TRUE(PumpUntil([&] { return a.object.MouseInside(); })) << wantsCursor;
    ktest::MovePointer(ktest::ScreenPoint(a.control, 25, 31));
    // The pointer must now rest until the hover message comes; another move would start the wait
    // again.
    ASSERT_TRUE(PumpUntil([&] { return a.object.log.find("hover") != std::string::npos; })) << a.object.log;
    ktest::MovePointer(ktest::ScreenPoint(a.dialog.dialog.Window(), 200, 200));
    ASSERT_TRUE(PumpUntil([&] { return !a.object.MouseInside(); })) << a.object.log;
    // Pumps on a little, so that a stray extra operation would still land in the log.
    DispatchMessagesFor(100);
    EXPECT_EQ(a.object.log,
              wantsCursor ? "enter move 20,30 move 25,31 hover 25,31 leave " : "enter move 25,31 hover 25,31 leave ")
        << "wants cursor " << wantsCursor;
  }
}

// The object's cursor shows over its window and only there: the class's
// arrow stays for every other window of the class.
TEST(CustomWindow, TheCursorOfOneWindowLeavesTheOthersOfItsClassAlone) {
  Attached<> a;
  // Same window class but no object attached, placed at x 150, clear of the first control, which
  // ends at 130.
  const HWND other = a.dialog.AddControl(kId + 1, 150, 10, 120, 80);
  // Destroys the second control even when an ASSERT leaves the test early.
  struct Gone {
    HWND window;
    ~Gone() { DestroyWindow(window); }
  } otherGoes{other};
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  const HCURSOR cross = LoadCursorW(nullptr, IDC_CROSS);
  a.object.SetWindowCursor(cross);
  // The cursor is kept by the object; written to the class it would show over every window of that
  // class.
  EXPECT_EQ(HCURSOR(GetClassLongPtrW(a.control, GCLP_HCURSOR)), arrow);

  ktest::MovePointer(ktest::ScreenPoint(a.dialog.dialog.Window(), 200, 200));
  DispatchMessagesFor(50);
  ktest::MovePointer(ktest::ScreenPoint(a.control, 20, 30));
  ASSERT_TRUE(PumpUntil([&] { return GetCursor() == cross; }));
  // Further moves over it keep the object's cursor (the class's arrow would
  // be set before each of them).
  for (int x = 21; x < 30; ++x) ktest::MovePointer(ktest::ScreenPoint(a.control, x, 30));
  DispatchMessagesFor(100);
  EXPECT_EQ(GetCursor(), cross);
  ktest::MovePointer(ktest::ScreenPoint(other, 20, 30));
  EXPECT_TRUE(PumpUntil([&] { return GetCursor() == arrow; })) << "the other window shows the class's arrow";
  ktest::MovePointer(ktest::ScreenPoint(a.dialog.dialog.Window(), 200, 200));
  DispatchMessagesFor(50);
}

// Each paint path fills the paint rectangle on the screen, through GDI+ for
// the GDI+ forms and through a memory bitmap for the buffered forms.
TEST(CustomWindow, EachPaintPathReachesTheScreen) {
  // Takes any Attached fixture, so the four paint paths face the same checks and differ only in
  // the two flags.
  const auto check = [](auto& a, bool gdiplus, bool buffered, const char* name) {
    a.object.paints = 0;
    // Differs from the default colour the first paint used, so the pixels read below must come
    // from this repaint.
    a.object.colour = RGB(0x11, 0x88, 0xCC);
    RepaintNow(&a.object);
    EXPECT_EQ(a.object.paints, 1) << name << ": RepaintNow paints at once";
    EXPECT_EQ(a.object.lastGdiplus, gdiplus) << name;
    EXPECT_EQ(a.object.lastMemoryDc, buffered) << name;
    EXPECT_EQ(ktest::WindowPixel(a.control, 60, 40), RGB(0x11, 0x88, 0xCC)) << name;
    // The last pixel of the 120 x 80 control, to show that the fill reaches the far corner.
    EXPECT_EQ(ktest::WindowPixel(a.control, 119, 79), RGB(0x11, 0x88, 0xCC)) << name;
    // The paint rectangle is kept to the object's width.
    a.object.width = 50;
    RepaintNow(&a.object);
    EXPECT_EQ(a.object.lastPaint.left, 0) << name;
    EXPECT_EQ(a.object.lastPaint.right, 50) << name;
    // Enabling and disabling repaints.
    a.object.paints = 0;
    EnableWindow(a.control, FALSE);
    // The change of state only marks the window for painting; UpdateWindow makes the paint happen
    // before the count is read.
    UpdateWindow(a.control);
    EXPECT_EQ(a.object.paints, 1) << name;
    // Invalidating marks the whole window without painting it yet.
    a.object.paints = 0;
    InvalidateWindow(&a.object);
    RECT update = {};
    EXPECT_TRUE(GetUpdateRect(a.control, &update, FALSE)) << name;
    // The whole window is marked, 120 across, although the object's width is still 50.
    EXPECT_EQ(update.right - update.left, 120) << name;
    // A pending paint waits for the message queue, which is not pumped here.
    EXPECT_EQ(a.object.paints, 0) << name;
  };
  {
    Attached<GdiplusWindow> a;
    check(a, true, false, "GDI+");
  }
  {
    Attached<BufferedGdiplusWindow> a;
    check(a, true, true, "buffered GDI+");
  }
  {
    Attached<GdiWindow> a;
    check(a, false, false, "GDI");
  }
  {
    Attached<BufferedGdiWindow> a;
    check(a, false, true, "buffered GDI");
  }
}

TEST(CustomWindow, HelpersWithoutAWindowDoNothing) {
  // Never attached, so it has neither a window nor an owner.
  GdiWindow object;
  InvalidateWindow(&object);
  RepaintNow(&object);
  InvalidateWindow(nullptr);
  EXPECT_FALSE(HasCapture(&object));
  EXPECT_EQ(object.NotifyParent(1, 2, 3), 0);
  EXPECT_FALSE(object.PostNotifyParent(1, 2, 3));
  LWindow plain;
  EXPECT_EQ(SendNotifyParent(1, &plain, 2, 3), 0);
  EXPECT_FALSE(PostNotifyParent(1, &plain, 2, 3));
  // Without an owner: 6 pixels to a character, 13 to a line, truncated.
  EXPECT_EQ(object.CharsToPixelsX(2.5f), 15);
  // 1.5 x 13 = 19.5 becomes 19, and below 0.1 x 6 = 0.6 becomes 0: fractions are cut, not rounded.
  EXPECT_EQ(object.LinesToPixelsY(1.5f), 19);
  EXPECT_EQ(object.CharsToPixelsX(0.1f), 0);
}

TEST(CustomWindow, LengthsFollowTheOwnerDialogsFont) {
  Attached<> a;
  const HWND dialog = a.dialog.dialog.Window();
  EXPECT_EQ(a.object.CharsToPixelsX(10.0f), CharsToPixelsX(dialog, 10.0f));
  EXPECT_EQ(a.object.LinesToPixelsY(3.0f), LinesToPixelsY(dialog, 3.0f));
  // Keeps the comparison above from passing with zero on both sides.
  EXPECT_GT(a.object.CharsToPixelsX(10.0f), 0);
}

TEST(CustomWindow, CaptureIsTheWindowsOwn) {
  Attached<> a;
  SetCapture(a.control);
  EXPECT_TRUE(HasCapture(&a.object));
  ReleaseCapture();
  EXPECT_FALSE(HasCapture(&a.object));
}

// Logs the notification and answers 7, as a dialog answers: through its
// message result.
INT_PTR Record(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  // The handler's user value is the address of the test's log, so that log must outlive the
  // registration.
  std::string& log = *reinterpret_cast<std::string*>(user[0]);
  log += std::to_string(params->wParam) + ":" + std::to_string(params->lParam) + " ";
  SetWindowLongPtrW(window->Window(), DWLP_MSGRESULT, 7);
  // A non-zero return tells the dialog that the message was handled and its result was set.
  return 1;
}

TEST(CustomWindow, NotificationsGoToTheParentUnderTheirCode) {
  Attached<> a;
  std::string log;
  AddMessageHandler(a.dialog.dialog.Hooks(), LWM_NOTIFY_BASE + 5, &Record, reinterpret_cast<INT_PTR>(&log));
  EXPECT_EQ(a.object.NotifyParent(5, 1, 2), 7);
  // Posted, so it reaches the handler only when the queue is pumped below. That is why the log
  // ends as 1:2 5:6 3:4 7:8, both sent notifications ahead of both posted ones.
  EXPECT_TRUE(a.object.PostNotifyParent(5, 3, 4));
  LWindow child;
  child.SetWindow(a.control);
  EXPECT_EQ(SendNotifyParent(5, &child, 5, 6), 7);
  EXPECT_TRUE(PostNotifyParent(5, &child, 7, 8));
  EXPECT_EQ(a.object.NotifyParent(6, 0, 0), 0) << "a code nobody hooked";
  // The handle is borrowed from the attached control, so the child gives it up before it goes out
  // of scope.
  child.SetWindow(nullptr);
  DispatchMessagesFor();
  // The dialog is shared and outlives this test while the log does not, so the handler has to go,
  // named by the same values it was added with.
  RemoveMessageHandler(a.dialog.dialog.Hooks(), LWM_NOTIFY_BASE + 5, &Record, reinterpret_cast<INT_PTR>(&log));
  EXPECT_EQ(log, "1:2 5:6 3:4 7:8 ");
}

TEST(CustomWindow, SwappedButtonsAskForTheOtherButton) {
  Attached<> a;
  // The press below is real input and goes to whatever lies under the pointer, so the pointer is
  // put over the test's own control first.
  ktest::MovePointer(ktest::ScreenPoint(a.control, 20, 20));
  DispatchMessagesFor(20);
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  SendInput(1, &input, sizeof input);
  DispatchMessagesFor(50);
  // Read while the left button is held. Each question is answered for the opposite button: asking
  // for the left looks at the right, which is up, and asking for the right finds the left, which
  // is down.
  const bool leftSwapped = IsKeyDownButtonsSwapped(VK_LBUTTON);
  const bool rightSwapped = IsKeyDownButtonsSwapped(VK_RBUTTON);
  // Released before the results are checked, so the button does not stay down for later tests.
  input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &input, sizeof input);
  DispatchMessagesFor(50);
  EXPECT_FALSE(leftSwapped);
  EXPECT_TRUE(rightSwapped);
  EXPECT_FALSE(IsKeyDownButtonsSwapped(VK_RBUTTON));
  EXPECT_FALSE(IsKeyDownButtonsSwapped(VK_SHIFT));
}

}  // namespace
