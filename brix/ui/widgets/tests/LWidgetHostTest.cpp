// The widget host: alone (no owner: what it drops and answers) and on a real
// dialog's "LPC" control under Wine (window messages in, commands, window
// invalidation, the accessible object and the teardown out).
#include "ui/widgets/LWidgetHost.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../../controls/tests/KControlDialog.h"
#include "KWidgetHostTestWidgets.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/widgets/LWidgetRegistry.h"

namespace {

// The owner dialog: records the commands the host gives it.
class KHostOwnerDialog : public ktest::ControlDialog {
 public:
  // The control gets id 1, the id that commands from the host itself carry, as opposed to those
  // from its widgets.
  KHostOwnerDialog() { control = Add(kCustomWindowClass, L"", 1); }
  // Keeps the order of arrival, so a test can compare the whole sequence of commands at once.
  void OnCommand(UINT id, UINT code) override { received.push_back({id, code}); }

  HWND control = nullptr;
  std::vector<std::pair<UINT, UINT>> received;
};

std::wstring AccessibleNameOf(LWidgetHost& host) { return host.AccessibleName(); }

// Asks for the area waiting to be painted without erasing or validating it. With nothing pending
// the rectangle is all zeros.
RECT UpdateRectOf(HWND window) {
  RECT r = {};
  GetUpdateRect(window, &r, FALSE);
  return r;
}

void ExpectWidgetRect(const RECT& r, int left, int top, int right, int bottom, const char* what) {
  EXPECT_EQ(r.left, left) << what;
  EXPECT_EQ(r.top, top) << what;
  EXPECT_EQ(r.right, right) << what;
  EXPECT_EQ(r.bottom, bottom) << what;
}

// Covers a host that is not attached to a dialog: its tree, handles and bounds work, while
// whatever needs the owner is dropped or answered with zero or null.
TEST(LWidgetHost, WithoutAnOwnerRequestsAreDroppedOrAnsweredEmpty) {
  LWidgetHost host;
  KHostTestLog log;
  KHostTestLeaf* leaf = AddHostTestLeaf(&host, 5, {10, 10, 50, 30}, &log);
  ASSERT_NE(leaf, nullptr);
  EXPECT_NE(host.handle, 0u);
  EXPECT_EQ(GetWidgetRegistry()->Lookup(host.handle), &host);
  EXPECT_EQ(host.parent, GetDesktopWidget());
  // These three calls have nothing to check afterwards; with no owner to tell, they just have to
  // return.
  leaf->Notify();
  leaf->NotifyCode(3);
  host.NotifyCode(4);
  // Dialog units are converted by means of the dialog's window, so without one there is nothing to
  // scale by.
  EXPECT_EQ(leaf->ScaleX(10), 0);
  EXPECT_EQ(leaf->ScaleY(2), 0);
  const LWidgetRect screen = leaf->GetScreenBounds();
  EXPECT_EQ(screen.left, 10);  // the host adds nothing: its screen rectangle is empty
  EXPECT_TRUE(host.GetScreenBounds().IsEmpty());
  // The preset 77, like the non-null owner below, shows that the host really writes its empty
  // answer instead of leaving the variable alone.
  int32_t window = 77;
  EXPECT_EQ(SendWidgetMessage(L_WKEY_GET_WINDOW_HANDLE, &host, reinterpret_cast<intptr_t>(&window)), 1);
  EXPECT_EQ(window, 0);
  void* owner = &host;
  EXPECT_EQ(SendWidgetRecordSized(L_WKEY_GET_OWNER_WINDOW, &host, &owner, sizeof owner), 1);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(GetOwnerWindowHandle(leaf), nullptr);
  // The window object belongs to the host and can be found from a child even while no real window
  // stands behind it.
  EXPECT_EQ(FindWidgetWindow(leaf), &host.HostWindow());
  LWidgetRect bounds{0, 0, 300, 200};
  EXPECT_EQ(SetWidgetBounds(bounds, &host), 1);
  EXPECT_EQ(host.right, 300);
}

// The capture has one holder at a time, and a new request does not displace it. Releasing answers
// whether there was a capture to release, so a second release gives false.
TEST(LWidgetHost, ASecondCaptureIsRefusedAndTheFirstKept) {
  LWidgetHost host;
  EXPECT_FALSE(host.ReleaseCapture());
  // The numbers 7 and 8 belong to no widget here; the host keeps and compares the handle as given.
  EXPECT_TRUE(host.SetCapture(7));
  EXPECT_FALSE(host.SetCapture(8));
  EXPECT_TRUE(host.HasCapture(7));
  EXPECT_FALSE(host.HasCapture(8));
  EXPECT_TRUE(host.ReleaseCapture());
  EXPECT_FALSE(host.HasCapture(7));
  EXPECT_EQ(host.captureChild, 0u);
  EXPECT_FALSE(host.ReleaseCapture());
}

// Sends names from a nested widget and reads them at the host, which keeps the last one that was
// not empty.
TEST(LWidgetHost, TheAccessibleNameKeepsTheLastNonEmptyTextCutToFit) {
  LWidgetHost host;
  KHostTestLog log;
  auto* box = CreateWidget<KHostTestBox>(&host, 20, LWidgetRect{0, 0, 100, 100});
  KHostTestLeaf* leaf = AddHostTestLeaf(box, 21, {0, 0, 10, 10}, &log);
  const std::wstring longName(300, L'n');
  struct Case {
    const wchar_t* sent;
    // What the host holds after this case. It depends on the case before: the empty text expects
    // "Search" because that was sent just earlier.
    std::wstring heard;
  };
  const Case cases[] = {
      {L"Search", L"Search"},
      {L"", L"Search"},  // empty: ignored
      {L"Close", L"Close"},
      {longName.c_str(), std::wstring(259, L'n')},
  };
  for (const Case& c : cases) {
    // From a widget two levels down: the containers pass it up.
    EXPECT_EQ(SendWidgetMessage(L_WKEY_SET_ACCESSIBLE_NAME, leaf, reinterpret_cast<intptr_t>(c.sent)), 1);
    EXPECT_EQ(AccessibleNameOf(host), c.heard);
  }
}

// A widget's text becomes the accessible name when the mouse moves over it; moving over a place
// without a text keeps the previous name.
TEST(LWidgetHost, TheAccessibleNameFollowsTheWidgetUnderTheMouse) {
  LWidgetHost host;
  KHostTestLog log;
  host.right = 200;
  host.bottom = 100;
  AddHostTestLeaf(&host, 1, {0, 0, 90, 40}, &log)->text = L"Keyword";
  // The leaf inside the box covers x 110 to 190 and y 50 to 90 of the host. The point (150, 20) is
  // thus over the bare box and leaves "Keyword", while (150, 70) is over the leaf and gives
  // "Search".
  auto* box = CreateWidget<KHostTestBox>(&host, 2, LWidgetRect{100, 0, 200, 100});
  AddHostTestLeaf(box, 3, {10, 50, 90, 90}, &log)->text = L"Search";
  const struct {
    int x, y;
    const wchar_t* name;
  } moves[] = {{20, 20, L"Keyword"}, {150, 20, L"Keyword"}, {150, 70, L"Search"}, {20, 30, L"Keyword"}};
  for (const auto& m : moves) {
    LWidgetEvent move(L_WEVENT_MOUSE_MOVE, m.x, m.y);
    host.HandleEvent(move);
    EXPECT_EQ(AccessibleNameOf(host), m.name) << m.x << "," << m.y;
  }
}

// Separates two kinds of loss: focus moving between widgets changes the host's focus handle, while
// the window losing the keyboard leaves it alone so that the same widget can be told when it
// returns.
TEST(LWidgetHost, FocusChangesAndTheWindowsLossAndRegainAreReported) {
  LWidgetHost host;
  KHostTestLog log;
  KHostTestLeaf* a = AddHostTestLeaf(&host, 1, {0, 0, 10, 10}, &log);
  KHostTestLeaf* b = AddHostTestLeaf(&host, 2, {0, 20, 10, 30}, &log);
  a->SetFocus(a->handle, true);
  b->SetFocus(b->handle, true);
  // The old widget hears of its loss before the new one hears of its gain.
  EXPECT_EQ(log, (KHostTestLog{"1 gained", "1 lost", "2 gained"}));
  log.clear();

  // The window loses the keyboard focus: the widget hears it, keeps the
  // focus handle and still gets the keys.
  EXPECT_TRUE(host.HostWindow().OnKillFocus());
  EXPECT_EQ(host.focus, b->handle);
  EXPECT_TRUE(host.HostWindow().OnChar('x'));
  // Regaining it tells the widget again, once.
  host.HostWindow().OnSetFocus();
  // The second call must add nothing to the log; the widget already knows that it has the focus.
  host.HostWindow().OnSetFocus();
  // 120 is the code of 'x', which reached the widget between the loss and the return of the
  // window's focus.
  EXPECT_EQ(log, (KHostTestLog{"2 lost", "2 event " + std::to_string(L_WEVENT_CHAR) + " key 120", "2 gained"}));
  log.clear();

  // Focus given up: the old widget loses it, nobody gains it.
  b->SetFocus(b->handle, false);
  EXPECT_EQ(host.focus, 0u);
  EXPECT_EQ(log, (KHostTestLog{"2 lost"}));
  log.clear();
  // With no widget focused the window still handles both messages, but there is nobody to pass
  // them to.
  EXPECT_TRUE(host.HostWindow().OnKillFocus());
  host.HostWindow().OnSetFocus();
  EXPECT_TRUE(log.empty());
}

// Goes through the whole life of an attached host: attach, sizes, units, commands, input and
// detach.
TEST(LWidgetHost, OnADialogTheWindowCarriesTheTree) {
  KHostOwnerDialog dialog;
  ASSERT_TRUE(dialog.created);
  ASSERT_NE(dialog.control, nullptr);
  // Declared outside the host's block so that it outlives the widgets that hold a pointer to it.
  KHostTestLog log;
  {
    LWidgetHost host;
    host.AttachToDialog(&dialog);
    EXPECT_EQ(host.Owner(), &dialog);
    EXPECT_EQ(host.ControlId(), 1u);
    EXPECT_EQ(host.Window(), dialog.control);
    // Both properties are attached to the window for accessibility; the end of the test checks
    // that Detach removes them again.
    EXPECT_NE(GetPropW(dialog.control, L_ACC_WNDPROC_PROPERTY), nullptr);
    EXPECT_NE(GetPropW(dialog.control, L_ACC_PROXY_PROPERTY), nullptr);
    // The window asks for every key.
    EXPECT_TRUE(SendMessageW(dialog.control, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS);

    // The host's keys.
    int32_t window = 0;
    SendWidgetMessage(L_WKEY_GET_WINDOW_HANDLE, &host, reinterpret_cast<intptr_t>(&window));
    // The key delivers 32 bits. Windows keeps window handles within that range on 64-bit systems
    // too, so nothing is lost.
    EXPECT_EQ(window, int32_t(reinterpret_cast<intptr_t>(dialog.control)));
    KHostTestLeaf* leaf = AddHostTestLeaf(&host, 2001, {10, 20, 60, 40}, &log);
    EXPECT_EQ(GetOwnerWindow(leaf), &dialog);
    EXPECT_EQ(GetOwnerWindowHandle(leaf), dialog.Window());
    EXPECT_EQ(FindWidgetWindow(leaf), &host.HostWindow());

    // Sizing the control sizes the host; setting the host's bounds sizes
    // the control.
    SetWindowPos(dialog.control, nullptr, 0, 0, 240, 130, SWP_NOZORDER | SWP_NOACTIVATE);
    // The size message is sent during SetWindowPos itself, so no messages need pumping before the
    // check.
    EXPECT_EQ(host.right, 240);
    EXPECT_EQ(host.bottom, 130);
    LWidgetRect bounds{0, 0, 200, 110};
    EXPECT_EQ(SetWidgetBounds(bounds, &host), 1);
    RECT client = {};
    GetClientRect(dialog.control, &client);
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 110);

    // Units and the screen are the dialog's.
    EXPECT_EQ(leaf->ScaleX(3), CharsToPixelsX(dialog.Window(), 3));
    EXPECT_EQ(leaf->ScaleY(2), LinesToPixelsY(dialog.Window(), 2));
    POINT origin = {0, 0};
    ClientToScreen(dialog.control, &origin);
    const LWidgetRect screen = leaf->GetScreenBounds();
    // The leaf's offset in the host is added to the screen position of the control's client
    // corner.
    EXPECT_EQ(screen.left, origin.x + 10);
    EXPECT_EQ(screen.top, origin.y + 20);

    // Notifications become the owner's commands: a widget's with its user
    // id, the host's own with the control id.
    leaf->NotifyCode(6);
    host.NotifyCode(7);
    // Notify without a code arrives as code 0, the third command in the list below.
    host.Notify();
    const std::vector<std::pair<UINT, UINT>> commands = {{2001, 6}, {1, 7}, {1, 0}};
    EXPECT_EQ(dialog.received, commands);

    // Window messages reach the widget under the point, in its coordinates.
    SendMessageW(dialog.control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(15, 25));
    SendMessageW(dialog.control, WM_LBUTTONUP, 0, MAKELPARAM(15, 25));
    // This press is at (150, 90), outside the leaf's 10 to 60 by 20 to 40, so the expected log has
    // no entry for it.
    SendMessageW(dialog.control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 90));
    // Wheels carry screen points (turned into client ones) and a delta, the
    // horizontal one negated.
    POINT wheelAt = {20, 30};
    ClientToScreen(dialog.control, &wheelAt);
    // The delta travels in the high word; the cast to WORD keeps the 16 bits of -120, which are
    // read back as a signed number.
    SendMessageW(dialog.control, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), MAKELPARAM(wheelAt.x, wheelAt.y));
    SendMessageW(dialog.control, WM_MOUSEHWHEEL, MAKEWPARAM(0, 240), MAKELPARAM(wheelAt.x, wheelAt.y));
    // The leaf starts at (10, 20), so the client point (15, 25) becomes 5,5 and the wheel's (20,
    // 30) becomes 10,10.
    EXPECT_EQ(log, (KHostTestLog{"2001 event " + std::to_string(L_WEVENT_LEFT_DOWN) + " at 5,5",
                                 "2001 event " + std::to_string(L_WEVENT_LEFT_UP) + " at 5,5",
                                 "2001 event " + std::to_string(L_WEVENT_WHEEL) + " at 10,10 delta -120",
                                 "2001 event " + std::to_string(L_WEVENT_HWHEEL) + " at 10,10 delta -240"}));

    // Detaching undoes the attach and empties the tree.
    const LWidgetHandle handle = host.handle;
    host.Detach();
    EXPECT_EQ(host.Owner(), nullptr);
    EXPECT_EQ(GetPropW(dialog.control, L_ACC_WNDPROC_PROPERTY), nullptr);
    EXPECT_EQ(GetPropW(dialog.control, L_ACC_PROXY_PROPERTY), nullptr);
    EXPECT_EQ(host.firstChild, nullptr);
    // The handle, saved before the detach, now finds the registry's null widget, so a stale handle
    // does not lead to a destroyed one.
    EXPECT_TRUE(IsNullWidget(GetWidgetRegistry()->Lookup(handle)));
    host.NotifyCode(8);
    // Still the three commands from before: the code 8 sent after detaching went nowhere.
    EXPECT_EQ(dialog.received.size(), 3u);
  }
}

// A key has two chances in the tree, first as a press and then as a repeat, before the window's
// own handling gets it.
TEST(LWidgetHost, KeysTheTreeRefusesGoOnAsRepeatsThenToTheWindow) {
  KHostOwnerDialog dialog;
  ASSERT_TRUE(dialog.created);
  LWidgetHost host;
  host.AttachToDialog(&dialog);
  KHostTestLog log;
  KHostTestLeaf* leaf = AddHostTestLeaf(&host, 3, {0, 0, 10, 10}, &log);
  leaf->SetFocus(leaf->handle, true);
  const std::string down = "3 event " + std::to_string(L_WEVENT_KEY_DOWN) + " key 65";
  const std::string repeat = "3 event " + std::to_string(L_WEVENT_KEY_REPEAT) + " key 65";
  struct Case {
    const char* what;
    // What the leaf returns for every event of this case, 1 for taken and 0 for refused.
    int answer;
    // Bit 30 of a key message says that the key was already down, which marks an automatic repeat.
    // The sending line adds the repeat count of 1 in the low bits.
    LPARAM flags;
    KHostTestLog log;
  };
  const Case cases[] = {
      {"a first press taken", 1, 0, {down}},
      {"a first press refused is offered as a repeat", 0, 0, {down, repeat}},
      {"an auto-repeat comes only as a repeat", 1, LPARAM(1) << 30, {repeat}},
  };
  for (const Case& c : cases) {
    leaf->eventAnswer = c.answer;
    log.clear();
    SendMessageW(dialog.control, WM_KEYDOWN, 'A', c.flags | 1);
    EXPECT_EQ(log, c.log) << c.what;
  }
  // The log was declared after the host and is destroyed before it; detaching empties the tree
  // first, so no widget is left pointing to it.
  host.Detach();
}

// Widget areas are fractional and relative to their container, window areas are whole client
// pixels; the test reads what the window has been asked to repaint.
TEST(LWidgetHost, InvalidationsBecomeWindowAreasWithoutErasing) {
  KHostOwnerDialog dialog;
  ASSERT_TRUE(dialog.created);
  LWidgetHost host;
  host.AttachToDialog(&dialog);
  // Only a shown window has an update region.
  ShowWindow(dialog.Window(), SW_SHOWNOACTIVATE);
  SetWindowPos(dialog.control, nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  KHostTestLog log;
  auto* box = CreateWidget<KHostTestBox>(&host, 20, LWidgetRect{100, 50, 200, 150});
  KHostTestLeaf* leaf = AddHostTestLeaf(box, 21, {10.5f, 20.25f, 40.75f, 30.5f}, &log);
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers; each uses whichever
    // of the two arguments it needs.
    void (*invalidate)(LWidgetHost*, LWidget*);
    int left, top, right, bottom;
  };
  // The first case's numbers are the truncated corner plus the truncated size and two: from 10, a
  // width of 19.8 gives 19 + 2 and ends at 31. The nested leaf starts at 110.5 after adding the
  // box's 100; its width of 30.25 gives 30 + 2 and ends at 142. The whole host's extra pixel is
  // cut off by the 300 by 200 window.
  const Case cases[] = {
      {"an area: two pixels larger",
       [](LWidgetHost* h, LWidget*) {
         h->InvalidateArea({10.7f, 20.2f, 30.5f, 40.9f});
       },
       10, 20, 31, 42},
      {"the whole host: one pixel larger", [](LWidgetHost* h, LWidget*) { h->Invalidate(); }, 0, 0, 300, 200},
      {"a nested widget: moved by its containers", [](LWidgetHost*, LWidget* w) { w->Invalidate(); }, 110, 70, 142, 82},
  };
  for (const Case& c : cases) {
    // Empties the update region, which would otherwise add up over the cases.
    ValidateRect(dialog.control, nullptr);
    c.invalidate(&host, leaf);
    ExpectWidgetRect(UpdateRectOf(dialog.control), c.left, c.top, c.right, c.bottom, c.what);
  }
  host.Detach();
  ValidateRect(dialog.control, nullptr);
  host.Invalidate();
  // The window still exists and is shown, but the detached host no longer reaches it, so nothing
  // becomes pending.
  ExpectWidgetRect(UpdateRectOf(dialog.control), 0, 0, 0, 0, "after detaching");
}

// Places one widget above the uncovered strip, one in it and one outside the scrolled rectangle,
// and logs which of them paint.
TEST(LWidgetHost, ScrollingRepaintsOnlyWhatIsUncovered) {
  LWidgetHost alone;
  alone.ScrollArea(false, 10, {0, 0, 50, 50});  // no window: nothing

  KHostOwnerDialog dialog;
  ASSERT_TRUE(dialog.created);
  LWidgetHost host;
  host.AttachToDialog(&dialog);
  ShowWindow(dialog.Window(), SW_SHOWNOACTIVATE);
  SetWindowPos(dialog.control, nullptr, 0, 0, 200, 120, SWP_NOZORDER | SWP_NOACTIVATE);
  KHostTestLog log;
  AddHostTestLeaf(&host, 1, {0, 0, 100, 20}, &log)->logPaint = true;
  // Its 85 to 100 overlaps the strip from 90 to 100, which makes it the one widget that has to
  // paint.
  AddHostTestLeaf(&host, 2, {0, 85, 100, 100}, &log)->logPaint = true;
  AddHostTestLeaf(&host, 3, {120, 0, 200, 120}, &log)->logPaint = true;
  // Carries out the painting still pending from showing and sizing the window, so that the log
  // afterwards holds just what the scroll causes.
  UpdateWindow(dialog.control);
  log.clear();
  // Up by 10 inside (0, 0, 100, 100): the strip at 90..100 is painted at
  // once; the widget above it and the one outside the rectangle are not.
  host.ScrollArea(false, -10, {0, 0, 100, 100});
  // No messages are pumped before this check, so the strip must have been painted inside the
  // ScrollArea call.
  EXPECT_EQ(log, KHostTestLog{"2 paint"});
  host.Detach();
}

}  // namespace
