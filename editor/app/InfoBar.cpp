/*
 * Shows a message strip in the main frame with a text, up to three buttons and a close cross. Show
 * stores the texts and commands, makes the window visible and has the frame lay itself out again.
 * Draw computes the layout at each paint and keeps the item rectangles, which HitTest then uses
 * for the mouse handlers. A completed click hides the bar first and then sends the item's command
 * to the frame.
 */
#include "InfoBar.h"

#include "MainFrame.h"
#include "gen/LLog.h"
#include "gen/LSystemInfo.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LTooltips.h"
#include "ui/draw/LGdiDraw.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/draw/LGdiFont.h"

#include <algorithm>
#include <cwchar>

namespace {

const COLORREF kBackground = RGB(255, 245, 131);
const COLORREF kBackgroundEnd = RGB(250, 235, 62);
const COLORREF kTopLine = RGB(145, 145, 145);
const COLORREF kBorder = RGB(155, 138, 50);
const COLORREF kHot = RGB(155, 0, 0);
const COLORREF kDisabled = RGB(185, 173, 111);
const COLORREF kButtonFill = RGB(245, 245, 245);
const COLORREF kButtonText = RGB(0, 0, 0);

// The target must hold 260 units: at most 259 are copied, and the last is set to null because
// wcsncpy may leave a long text unterminated. A null text gives an empty one.
void CopyText(wchar_t* target, const wchar_t* text) {
  wcsncpy(target, text ? text : L"", 259);
  target[259] = 0;
}

void Line(HDC dc, COLORREF colour, int width, int x1, int y1, int x2, int y2) {
  HPEN pen = CreatePen(PS_SOLID, width, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  // The pen must be out of the device context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

}  // namespace

// Works from the right edge inwards. With character width 8, width 800, height 30 and one button
// text of 60, the gaps are 14 and 8 and the cross takes 774 to 786. The button is max(120, 60 +
// 32) = 120 wide, the text ends at 774 - 14 - 134 = 626, and the button spans 640 to 760.
LInfoBarGeometry LayoutInfoBar(const LInfoBarMetrics& m) {
  LInfoBarGeometry g = {};
  const int gap7 = MulDiv(7, m.charWidth, 4);
  const int gap4 = MulDiv(4, m.charWidth, 4);
  const int cross = std::max(6, m.height * 2 / 5);
  g.close.right = m.width - gap7;
  g.close.left = g.close.right - cross;
  g.close.top = (m.height - cross) / 2;
  g.close.bottom = g.close.top + cross;

  int widths[3] = {};
  int buttonsWidth = 0;
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    if (m.buttonTextWidth[i] <= 0) continue;
    widths[i] = std::max(15 * m.charWidth, m.buttonTextWidth[i] + 4 * m.charWidth);
    buttonsWidth += (any ? gap4 : gap7) + widths[i];
    any = true;
  }
  g.text.left = gap7;
  // On a narrow bar the text gives way first, down to no width but never a negative one.
  g.text.right = std::max<LONG>(g.text.left, g.close.left - gap7 - buttonsWidth);
  g.text.top = 0;
  g.text.bottom = m.height;

  const int inset = m.height / 5;
  int x = g.text.right;
  bool first = true;
  for (int i = 0; i < 3; ++i) {
    // A button without text keeps an all-zero rectangle, which takes no hit and is left out of the
    // layout log.
    if (!widths[i]) continue;
    x += first ? gap7 : gap4;
    first = false;
    g.buttons[i] = {x, inset, x + widths[i], m.height - inset};
    x += widths[i];
  }
  return g;
}

LInfoBar::LInfoBar(LMainFrame* frame) : frame_(frame) {}

LInfoBar::~LInfoBar() {
  // The frame may already have destroyed its child windows, so the handle is tested first.
  if (Window() && IsWindow(Window())) DestroyWindow(Window());
}

bool LInfoBar::Create() {
  if (Window()) return true;
  if (!frame_ || !frame_->Window()) return false;
  // Made hidden and disabled; Show enables and shows it. A second call of Create returns early and
  // keeps the first window.
  HWND window = CreateChildControl(frame_, kCustomWindowClass, L"", kControlId, WS_CHILD | WS_DISABLED, 0);
  if (!window) return false;
  Attach(frame_, kControlId);
  MakeFontFromWindow(&font_, frame_->Window(), 0, false, false);
  return Window() != nullptr;
}

// The height does not depend on whether the bar is shown.
int LInfoBar::ShownHeight() const {
  return frame_ && frame_->Window() ? ::LinesToPixelsY(frame_->Window(), 2.375f) : 0;
}

void LInfoBar::Show(const wchar_t* text, const wchar_t* button1Text, int button1Command, const wchar_t* button2Text,
                    int button2Command, int closeCommand) {
  for (LInfoBarButton& b : buttons_) b = LInfoBarButton();
  hot_ = pressed_ = kItemNone;
  CopyText(text_, text);
  if (button1Text) CopyText(buttons_[0].text, button1Text);
  buttons_[0].command = button1Command;
  if (button2Text) CopyText(buttons_[1].text, button2Text);
  buttons_[1].command = button2Command;
  // -1 and 0 both mean closing without a command, as OnLButtonUp sends only commands above 0.
  closeCommand_ = closeCommand == -1 ? 0 : closeCommand;
  if (frame_ && Window()) {
    // An existing tooltip gets the new text; one is added when there is none yet or the update
    // fails.
    if (!tooltip_ || !DlgUpdateTooltipWithShortcut(frame_, &tooltip_, kControlId, text_, nullptr, 0))
      DlgAddItemTooltip(frame_, &tooltip_, kControlId, text_);
  }
  // A bar already on screen keeps its place, so a repaint is enough and the frame is not laid out
  // again.
  if (shown_) {
    InvalidateWindow(this);
    return;
  }
  shown_ = true;
  if (Window()) {
    EnableWindow(Window(), TRUE);
    ShowWindow(Window(), SW_SHOWNA);
  }
  if (frame_ && frame_->Window()) frame_->LayoutToClient(frame_);
}

void LInfoBar::Hide() {
  if (!shown_) return;
  shown_ = false;
  hot_ = pressed_ = kItemNone;
  if (Window()) {
    EnableWindow(Window(), FALSE);
    ShowWindow(Window(), SW_HIDE);
  }
  if (frame_ && frame_->Window()) frame_->LayoutToClient(frame_);
}

void LInfoBar::SetButtonEnabled(int index, bool enabled) {
  if (index < 0 || index > 2 || buttons_[index].enabled == enabled) return;
  buttons_[index].enabled = enabled;
  InvalidateWindow(this);
}

// Uses the rectangles of the last Draw, so new buttons can be hit only after a paint. The cross is
// tested before the buttons.
int LInfoBar::HitTest(int x, int y) const {
  const POINT p = {x, y};
  if (PtInRect(&closeRect_, p)) return kItemClose;
  for (int i = 0; i < 3; ++i)
    if (buttons_[i].text[0] && PtInRect(&buttons_[i].rect, p)) return i;
  return kItemNone;
}

int LInfoBar::ItemCommand(int item) const {
  if (item == kItemClose) return closeCommand_;
  if (item >= 0 && item < 3) return buttons_[item].command;
  return -1;
}

LInfoBarMetrics LInfoBar::Measure(HDC dc, int width, int height) {
  LInfoBarMetrics m;
  m.width = width;
  m.height = height;
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  m.charWidth = std::max<int>(1, tm.tmAveCharWidth);
  for (int i = 0; i < 3; ++i) {
    if (!buttons_[i].text[0]) continue;
    SIZE size = {};
    GetTextExtentPoint32W(dc, buttons_[i].text, int(wcslen(buttons_[i].text)), &size);
    // At least 1, because LayoutInfoBar takes a width of 0 as no button. The bar's font must
    // already be selected into dc, as Draw does.
    m.buttonTextWidth[i] = std::max<int>(1, size.cx);
  }
  return m;
}

void LInfoBar::LogItemPlaces(const LInfoBarGeometry& g) const {
  // The environment is read once per process; a change made later has no effect.
  static const bool wanted = _wgetenv(L"KESTROVA_LOG_LAYOUT") != nullptr;
  if (!wanted) return;
  for (int item = 0; item < 4; ++item) {
    // Relies on kItemClose being 3: the other items index the buttons, which the layout fills from
    // 0 to 2.
    RECT r = item == kItemClose ? g.close : g.buttons[item];
    if (IsRectEmpty(&r)) continue;
    MapWindowPoints(Window(), nullptr, reinterpret_cast<POINT*>(&r), 2);
    wchar_t text[160];
    swprintf(text, 160, L"Layout: info bar item %d at %ld %ld size %ld %ld", item, long(r.left), long(r.top),
             long(r.right - r.left), long(r.bottom - r.top));
    LogText(text);
  }
}

void LInfoBar::Draw(LGdiDrawContext* context) {
  HDC dc = context->Dc();
  RECT client;
  GetClientRect(Window(), &client);
  const int width = client.right, height = client.bottom;
  HGDIOBJ oldFont = font_.Get() ? SelectObject(dc, font_.Get()) : nullptr;
  SetBkMode(dc, TRANSPARENT);

  if (IsWindows8OrLater()) {
    HBRUSH fill = CreateSolidBrush(kBackground);
    FillRect(dc, &client, fill);
    DeleteObject(fill);
  } else {
    if (!GradientFillClientH(Window(), dc, kBackground, kBackgroundEnd)) {
      HBRUSH fill = CreateSolidBrush(kBackgroundEnd);
      FillRect(dc, &client, fill);
      DeleteObject(fill);
    }
  }
  Line(dc, kTopLine, 1, 0, 0, width, 0);

  const LInfoBarGeometry g = LayoutInfoBar(Measure(dc, width, height));
  closeRect_ = g.close;
  LogItemPlaces(g);
  RECT cross = g.close;
  // The pressed look, one pixel down and right, shows only while the pointer is still on the
  // pressed item.
  if (pressed_ == kItemClose && hot_ == kItemClose) OffsetRect(&cross, 1, 1);
  const COLORREF crossColour = hot_ == kItemClose ? kHot : kBorder;
  Line(dc, crossColour, 2, cross.left, cross.top, cross.right, cross.bottom);
  Line(dc, crossColour, 2, cross.left, cross.bottom, cross.right, cross.top);

  RECT text = g.text;
  SetTextColor(dc, kButtonText);
  DrawTextW(dc, text_, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);

  for (int i = 0; i < 3; ++i) {
    LInfoBarButton& b = buttons_[i];
    // Stored even for a button without text, so no rectangle from an earlier layout remains.
    b.rect = g.buttons[i];
    if (!b.text[0]) continue;
    const COLORREF border = !b.enabled ? kDisabled : hot_ == i ? kHot : kBorder;
    HPEN pen = CreatePen(PS_SOLID, 1, border);
    HBRUSH fill = CreateSolidBrush(kButtonFill);
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, fill);
    const int round = std::max(2, int(b.rect.bottom - b.rect.top) / 3);
    RoundRect(dc, b.rect.left, b.rect.top, b.rect.right, b.rect.bottom, round, round);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(fill);
    RECT label = b.rect;
    if (pressed_ == i && hot_ == i) OffsetRect(&label, 1, 1);
    SetTextColor(dc, b.enabled ? kButtonText : kDisabled);
    DrawTextW(dc, b.text, -1, &label, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  if (oldFont) SelectObject(dc, oldFont);
}

void LInfoBar::SetHot(int item) {
  if (item == hot_) return;
  hot_ = item;
  InvalidateWindow(this);
}

void LInfoBar::OnMouseMove(int x, int y) { SetHot(HitTest(x, y)); }

// Leaving the bar drops the press, so dragging out, back in and releasing does not click.
void LInfoBar::OnMouseLeave() {
  pressed_ = kItemNone;
  SetHot(kItemNone);
}

void LInfoBar::OnLButtonDown(int x, int y) {
  const int item = HitTest(x, y);
  pressed_ = item;
  SetHot(item);
  // SetHot does not repaint when the item is already hot, yet the pressed look has to appear.
  InvalidateWindow(this);
}

void LInfoBar::OnLButtonUp(int x, int y) {
  const int item = HitTest(x, y);
  // Only a press and release on the same item acts; a disabled button
  // takes no click.
  const bool acts = item != kItemNone && item == pressed_ && (item == kItemClose || buttons_[item].enabled);
  pressed_ = kItemNone;
  if (!acts) {
    SetHot(kItemNone);
    InvalidateWindow(this);
    return;
  }
  // The command is read and the bar hidden before sending, since SendMessageW returns only after
  // the frame has handled it. A handler that calls Show for a new message would otherwise see that
  // bar hidden again.
  const int command = ItemCommand(item);
  Hide();
  if (command > 0 && frame_ && frame_->Window()) SendMessageW(frame_->Window(), WM_COMMAND, WPARAM(command), 0);
}
