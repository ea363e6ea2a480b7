/*
 * Drives the push button, label, link and rule widgets through a host that has no real window.
 * Mouse events enter in host coordinates and are routed to a child, key events go to whichever
 * widget holds the focus, and settings travel as widget messages. Results are read back from the
 * host's recorded notifications and repaint areas, its focus and capture state, and the widgets'
 * own fields. The recorded lists grow until they are cleared, so a test clears them before the
 * step whose notifications or repaints it checks.
 */
#include "ui/widgets/LWidgetButton.h"

#include <gtest/gtest.h>

#include <string>

#include "KWidgetBasicsHost.h"
#include "ui/widgets/LWidgetLabel.h"
#include "ui/widgets/LWidgetLink.h"
#include "ui/widgets/LWidgetRule.h"
#include "ui/window/LKeyCodes.h"

namespace {

constexpr int kButtonId = 7;

// A click is a notification with code 0 from the given id; notes with another id or code are left
// out of the count.
int Clicks(const KWidgetBasicsHost& host, int id = kButtonId) {
  int n = 0;
  for (const KWidgetNote& note : host.notes) n += note.id == id && note.code == 0;
  return n;
}

// A push button at (20, 20, 100, 44) in a stand-in host.
struct WidgetButton : ::testing::Test {
  void SetUp() override {
    button = AddDialogButton(&host, kButtonId, L"Search");
    ASSERT_NE(button, nullptr);
    SetWidgetBounds({20, 20, 100, 44}, button);
    // Placing the button may have recorded repaints, so each test starts with empty lists.
    host.Clear();
  }
  // Runs the steps: d down, u up, 2 double click, o move far outside, i
  // move inside, e Enter, c Ctrl+Enter, s Space; all at the button's centre
  // unless moved outside.
  void Run(const char* steps) {
    // The answers of key steps are appended as digits, so "cs" gives "00" when both keys are
    // declined. Mouse answers are dropped. Key steps need the button to hold the focus already,
    // because the host sends keys to the focused widget.
    for (const char* p = steps; *p; ++p) {
      switch (*p) {
        case 'd': host.Mouse(L_WEVENT_LEFT_DOWN, 60, 32); break;
        case 'u': host.Mouse(L_WEVENT_LEFT_UP, 60, 32); break;
        case '2': host.Mouse(L_WEVENT_LEFT_DOUBLE, 60, 32); break;
        case 'o': host.Mouse(L_WEVENT_MOUSE_MOVE, 200, 200); break;
        case 'i': host.Mouse(L_WEVENT_MOUSE_MOVE, 60, 32); break;
        case 'e': keyAnswers += std::to_string(host.Key(L_WEVENT_KEY_DOWN, VK_RETURN)); break;
        case 'c': keyAnswers += std::to_string(host.Key(L_WEVENT_KEY_DOWN, VK_RETURN | L_KEY_CTRL)); break;
        case 's': keyAnswers += std::to_string(host.Key(L_WEVENT_KEY_DOWN, VK_SPACE)); break;
      }
    }
  }
  void SetEnabled(bool on) { SendWidgetMessage(L_WTEXT_KEY_SET_ENABLED, button, on); }

  KWidgetBasicsHost host;
  // The host deletes its children in its destructor, so the fixture must not delete the button
  // itself.
  LWidgetPushButton* button = nullptr;
  std::string keyAnswers;
};

TEST_F(WidgetButton, ClicksFromTheMouseAndEnter) {
  const struct {
    const char* steps;
    bool enabled;
    int clicks;
    const char* keyAnswers;
    const char* why;
  } cases[] = {
      {"du", true, 1, "", "press and release"},
      {"du2u", true, 2, "", "a double click: the first release and the double click, not the last release"},
      {"dou", true, 0, "", "dragged away and released outside"},
      {"doiu", true, 0, "", "moving back inside does not press again"},
      {"e", true, 1, "1", "Enter clicks"},
      {"cs", true, 0, "00", "Ctrl+Enter and Space are not the button's"},
      {"du", false, 0, "", "a disabled button does not click"},
      {"du2u", false, 0, "", "nor on a double click"},
      {"e", false, 0, "1", "nor with Enter"},
  };
  // All cases share one button, so each sets the enabled state again and empties the notes and key
  // answers before it runs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SetEnabled(c.enabled);
    host.Clear();
    keyAnswers.clear();
    // Needed for the key steps: without the focus, Enter would not be sent to the button.
    host.SetFocus(button->handle, true);
    Run(c.steps);
    EXPECT_EQ(Clicks(host), c.clicks);
    // The answer and the click are separate results: a disabled button still answers 1 to Enter,
    // yet sends no notification.
    EXPECT_EQ(keyAnswers, c.keyAnswers);
    EXPECT_FALSE(host.captureActive) << "the capture goes back at the release";
    EXPECT_FALSE(button->pressed);
  }
}

TEST_F(WidgetButton, PressHoldsTheCaptureAndTheClickTakesTheFocus) {
  // Starts with no focus, so a focus seen later can only come from the click.
  host.SetFocus(0, false);
  Run("d");
  EXPECT_TRUE(button->pressed);
  EXPECT_TRUE(host.HasCapture(button->handle));
  EXPECT_EQ(button->FaceColour(), button->pressedBackColour);
  // Dragged away it shows un-pressed but keeps the capture until released.
  Run("o");
  EXPECT_FALSE(button->pressed);
  EXPECT_TRUE(host.HasCapture(button->handle));
  // This release is sent at the button's centre, so its position would allow a click. What cancels
  // it is the earlier move to (200, 200), which cleared the pressed state.
  Run("u");
  EXPECT_FALSE(host.captureActive);
  EXPECT_EQ(host.focus, 0u) << "no click, no focus";
  // A complete press and release does move the focus, and the button hears of it through the
  // host's "gained" message.
  Run("du");
  EXPECT_EQ(host.focus, button->handle);
  EXPECT_TRUE(button->focused);
}

TEST_F(WidgetButton, FaceColourFollowsTheState) {
  const struct {
    bool enabled, highlighted, pressed, hovered;
    COLORREF face;
  } cases[] = {
      {true, false, false, false, 0x646464}, {true, false, false, true, 0x7D7D7D}, {true, false, true, true, 0x404040},
      {true, true, false, false, 0x404040},  {false, true, true, true, 0x404040},
  };
  // Fixes the pressed colour, so the pressed and highlighted rows compare with a known value.
  button->pressedBackColour = 0x404040;
  for (const auto& c : cases) {
    // The state is written straight into the fields, so each combination is tested without the
    // events that would lead to it.
    button->enabled = c.enabled;
    button->highlighted = c.highlighted;
    button->pressed = c.pressed;
    button->hovered = c.hovered;
    EXPECT_EQ(button->FaceColour(), c.face);
  }
  // The pressed and disabled colours are the button's own settings.
  const COLORREF red = 0x0000FF;
  // The colour is passed by address, not by value, so the variable must be alive during the call.
  SendWidgetMessage(L_WTEXT_KEY_SET_PRESSED_COLOUR, button, intptr_t(&red));
  // The last case left the button disabled and still highlighted, so it is enabled again before
  // the new pressed colour is checked.
  button->enabled = true;
  button->pressed = true;
  EXPECT_EQ(button->FaceColour(), red);
}

TEST_F(WidgetButton, KeysOfButtons) {
  // AddDialogButton cuts the caption to 259 units.
  std::wstring longCaption(400, L'c');
  LWidgetPushButton* other = AddDialogButton(&host, 8, longCaption.c_str());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(std::wstring(other->text), std::wstring(259, L'c'));

  const auto ask = [&](uint32_t key) {
    // Starts at 2, so an answer that was never written cannot pass for 0 or 1.
    uint8_t v = 2;
    EXPECT_EQ(SendWidgetMessage(key, button, intptr_t(&v)), 1) << std::hex << key;
    return int(v);
  };
  EXPECT_EQ(ask(L_WKEY_GET_USES_ENTER), 1);
  EXPECT_EQ(ask(L_WKEY_GET_USES_TAB), 0);
  EXPECT_EQ(ask(L_WKEY_GET_ARROW_NAVIGABLE), 1);
  EXPECT_EQ(ask(L_WKEY_GET_SHOWS_FOCUS_CUE), 1);
  EXPECT_EQ(ask(L_WKEY_GET_ACCEPTS_FOCUS), 1);
  // Accepting the focus needs the button both enabled and visible, so each condition is switched
  // off alone and then restored.
  SetEnabled(false);
  EXPECT_EQ(ask(L_WKEY_GET_ACCEPTS_FOCUS), 0);
  SetEnabled(true);
  SendWidgetMessage(L_WKEY_SET_VISIBLE, button, 0);
  EXPECT_EQ(ask(L_WKEY_GET_ACCEPTS_FOCUS), 0);
  SendWidgetMessage(L_WKEY_SET_VISIBLE, button, 1);

  host.Clear();
  SendWidgetMessage(L_WBUTTON_KEY_SET_HIGHLIGHTED, button, 1);
  EXPECT_EQ(ask(L_WBUTTON_KEY_GET_HIGHLIGHTED), 1);
  EXPECT_FALSE(host.invalidated.empty()) << "highlighting repaints";

  int32_t width = 0;
  ASSERT_EQ(SendWidgetMessage(L_WTEXT_KEY_NATURAL_WIDTH, button, intptr_t(&width)), 1);
  // "Search" has 6 units at 7 pixels each in the host's fixed metrics, which makes 42.
  EXPECT_EQ(width, 6 * 7);

  // Setting the text it has repaints nothing; a new one does.
  host.Clear();
  SendWidgetMessage(L_WKEY_SET_TEXT, button, intptr_t(L"Search"));
  EXPECT_TRUE(host.invalidated.empty());
  SendWidgetMessage(L_WKEY_SET_TEXT, button, intptr_t(L"Find"));
  EXPECT_FALSE(host.invalidated.empty());

  // Tool-tip text.
  ask(L_WKEY_GET_HAS_TIP);
  EXPECT_EQ(ask(L_WKEY_GET_HAS_TIP), 0);
  SendWidgetMessage(L_WKEY_SET_TIP_TEXT, button, intptr_t(L"Starts the search"));
  EXPECT_EQ(ask(L_WKEY_GET_HAS_TIP), 1);
  wchar_t tip[260] = {};
  // Only the buffer's address is passed, not its length, so the caller must provide enough room
  // for the text.
  SendWidgetMessage(L_WKEY_GET_TIP_TEXT, button, intptr_t(tip));
  EXPECT_STREQ(tip, L"Starts the search");
}

TEST(WidgetButtonInBox, FocusMarkFollowsTheHostsCueFlag) {
  // A button placed in a box still shows its mark once the keyboard moved
  // the focus: the host keeps the flag, not the box.
  KWidgetBasicsHost host;
  auto* box = CreateWidget<LWidgetContainer>(&host, 50, LWidgetRect{10, 10, 200, 100});
  ASSERT_NE(box, nullptr);
  LWidgetPushButton* button = AddDialogButton(box, kButtonId, L"OK");
  ASSERT_NE(button, nullptr);
  SetWidgetBounds({0, 0, 80, 24}, button);
  EXPECT_FALSE(button->FocusCueShown());
  // The flag is set on the host alone, and the button finds it although its direct parent is the
  // box.
  host.focusCueShown = 1;
  EXPECT_TRUE(button->FocusCueShown());
  host.Clear();
  // The host finds the button by its handle in the registry, so it makes no difference that the
  // button is nested in a box.
  host.SetFocus(button->handle, true);
  EXPECT_TRUE(button->focused);
  EXPECT_FALSE(host.invalidated.empty()) << "gaining the focus repaints the mark";
  // The flag must be cleared before the focus leaves, since the button decides on a repaint while
  // it handles the loss.
  host.focusCueShown = 0;
  host.Clear();
  host.SetFocus(0, false);
  EXPECT_FALSE(button->focused);
  EXPECT_TRUE(host.invalidated.empty()) << "no mark, nothing to repaint";
}

TEST(WidgetLabel, KeysTextAndFocus) {
  KWidgetBasicsHost host;
  LWidgetLabel* label = LWidgetLabel::Create(&host, 3);
  ASSERT_NE(label, nullptr);
  SetWidgetBounds({0, 0, 70, 40}, label);
  EXPECT_EQ(label->font.unit, L_FONT_UNIT_PIXEL);
  EXPECT_EQ(label->font.size, 13.0f);
  EXPECT_STREQ(label->font.face, L"Segoe UI");

  SendWidgetMessage(L_WKEY_SET_TEXT, label, intptr_t(L"Find Effect or Tool:"));
  host.Clear();
  SendWidgetMessage(L_WKEY_SET_TEXT, label, intptr_t(L"Find Effect or Tool:"));
  // This counts as no change because a new label already wraps.
  SendWidgetMessage(L_WTEXT_KEY_SET_WRAP, label, 1);
  EXPECT_TRUE(host.invalidated.empty()) << "nothing changed, nothing repainted";
  SendWidgetMessage(L_WTEXT_KEY_SET_ALIGN, label, 1);
  EXPECT_FALSE(host.invalidated.empty());

  // A label never takes the focus: it does not answer the question.
  uint8_t accepts = 7;
  EXPECT_EQ(SendWidgetMessage(L_WKEY_GET_ACCEPTS_FOCUS, label, intptr_t(&accepts)), 0);
  uint8_t arrows = 7;
  EXPECT_EQ(SendWidgetMessage(L_WKEY_GET_ARROW_NAVIGABLE, label, intptr_t(&arrows)), 1);
  // The label does answer this question, and the answer is no: the 7 set beforehand was
  // overwritten with 0.
  EXPECT_EQ(arrows, 0);

  // 20 units at 7 pixels; wrapped at 70 pixels: two lines of 10.
  int32_t width = 0;
  SendWidgetMessage(L_WTEXT_KEY_NATURAL_WIDTH, label, intptr_t(&width));
  EXPECT_EQ(width, 140);
  // At 70 pixels a line holds 70 / 7 = 10 units, and the line count is rounded up: (20 + 9) / 10 =
  // 2 lines of 13 pixels. One more unit would make it 3 lines, or 39.
  EXPECT_EQ(label->MeasureHeight(70), 26);

  // Fonts are taken only in pixels; no record is 6.
  LFontSpec points;
  points.Init(L_FONT_UNIT_POINT, L"Arial", 30, 0, 1);
  SendWidgetRecordSized(L_WTEXT_KEY_SET_FONT, label, &points, sizeof points);
  EXPECT_STREQ(label->font.face, L"Segoe UI");
  LFontSpec pixels;
  pixels.Init(L_FONT_UNIT_PIXEL, L"Arial", 30, 0, 1);
  SendWidgetRecordSized(L_WTEXT_KEY_SET_FONT, label, &pixels, sizeof pixels);
  EXPECT_STREQ(label->font.face, L"Arial");
  EXPECT_EQ(SendWidgetRecordSized(L_WTEXT_KEY_SET_FONT, label, nullptr, sizeof pixels), 6);
  LFontSpec back;
  ASSERT_EQ(SendWidgetRecordSized(L_WTEXT_KEY_GET_FONT, label, &back, sizeof back), 1);
  EXPECT_EQ(back.size, 30.0f);

  // Clicks reach a label but it reports nothing.
  host.Clear();
  host.Mouse(L_WEVENT_LEFT_DOWN, 5, 5);
  host.Mouse(L_WEVENT_LEFT_UP, 5, 5);
  EXPECT_TRUE(host.notes.empty());
}

TEST(WidgetLink, HoverFollowsTheDrawnTextAndClicksReachTheOwner) {
  KWidgetBasicsHost host;
  LWidgetLink* link = LWidgetLink::Create(&host);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->userId, 2005);
  SetWidgetBounds({10, 10, 210, 30}, link);
  // Where a 70 x 13 text lies in the 200 x 20 link by alignment.
  const struct {
    int align;
    LWidgetRect rect;
  } cases[] = {{0, {0, 3.5f, 70, 16.5f}}, {1, {65, 3.5f, 135, 16.5f}}, {2, {130, 3.5f, 200, 16.5f}}};
  for (const auto& c : cases) {
    SendWidgetMessage(L_WTEXT_KEY_SET_ALIGN, link, c.align);
    // The rectangle is in the link's own coordinates. The 13 pixel text is centred in 20, so its
    // top is (20 - 13) / 2 = 3.5; the left edge is 0, (200 - 70) / 2 = 65 or 200 - 70 = 130.
    EXPECT_EQ(link->TextRectFor(70, 13), c.rect) << c.align;
  }
  SendWidgetMessage(L_WTEXT_KEY_SET_ALIGN, link, 0);
  // Nothing is painted in this test, so the text rectangle that hovering is checked against is
  // filled in by hand. It stays 70 wide after the text changes below.
  link->textRect = link->TextRectFor(70, 13);

  // Setting the link text repaints nothing by itself.
  host.Clear();
  SendWidgetMessage(L_WKEY_SET_TEXT, link, intptr_t(L"+Search More"));
  EXPECT_TRUE(host.invalidated.empty());
  EXPECT_STREQ(link->linkText, L"+Search More");
  int32_t width = 0;
  SendWidgetMessage(L_WTEXT_KEY_NATURAL_WIDTH, link, intptr_t(&width));
  EXPECT_EQ(width, 12 * 7);

  // Hovered only over the text: (10 + 0 .. 10 + 70, 10 + 3.5 .. 10 + 16.5).
  const struct {
    int x, y;
    bool hovered;
  } moves[] = {{15, 20, true}, {80, 20, true}, {81, 20, false}, {150, 20, false}, {40, 12, false}, {40, 14, true}};
  // Host x 80 is link x 70, exactly the right edge, and still counts as over the text, while 81
  // does not. Host y 12 is link y 2, above the text's top at 3.5.
  for (const auto& m : moves) {
    host.Mouse(L_WEVENT_MOUSE_MOVE, m.x, m.y);
    EXPECT_EQ(link->textHovered, m.hovered) << m.x << "," << m.y;
  }
  // The last move left the link hovered, so the cleared flag shows that the leave event sent to
  // the host reached the link.
  SendWidgetEvent(L_WEVENT_MOUSE_LEFT, &host, 0, 0);
  EXPECT_FALSE(link->textHovered);

  host.Clear();
  host.Mouse(L_WEVENT_LEFT_DOWN, 20, 20);
  host.Mouse(L_WEVENT_LEFT_UP, 20, 20);
  EXPECT_EQ(Clicks(host, 2005), 1);
  SendWidgetMessage(L_WTEXT_KEY_SET_ENABLED, link, 0);
  host.Clear();
  host.Mouse(L_WEVENT_LEFT_DOWN, 20, 20);
  host.Mouse(L_WEVENT_LEFT_UP, 20, 20);
  // The double click is tried as well, because on a button it counts as a click of its own.
  host.Mouse(L_WEVENT_LEFT_DOUBLE, 20, 20);
  EXPECT_EQ(Clicks(host, 2005), 0) << "a disabled link does not click";
}

TEST(WidgetRule, MadeWithItsBoundsAndColour) {
  KWidgetBasicsHost host;
  LWidgetRule* rule = LWidgetRule::Create(&host, {5, 100, 395, 110});
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->userId, 2006);
  EXPECT_EQ(rule->Bounds(), (LWidgetRect{5, 100, 395, 110}));
  EXPECT_EQ(rule->backColour, 0x4B4B4Bu);
  const COLORREF green = 0x00FF00;
  host.Clear();
  EXPECT_EQ(SendWidgetMessage(L_WRULE_KEY_SET_LINE_COLOUR, rule, intptr_t(&green)), 1);
  EXPECT_EQ(rule->lineColour, green);
  // Setting the line colour changes the field but requests no repaint by itself.
  EXPECT_TRUE(host.invalidated.empty());
  // Creating the rule also put it into the host's list of children, where it is the first.
  EXPECT_EQ(host.FirstChild(), rule);
}

}  // namespace
