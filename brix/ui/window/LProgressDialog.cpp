/*
 * Shows progress windows around a task and runs the sketch window's modal loop. RunModal opens the
 * window, runs the task on the calling thread and closes the window again; meanwhile the task
 * reports through SetText, SetProgress and the indeterminate pair, which also drive the taskbar
 * button. Cancelling sets a flag and destroys nothing. The derived dialogs add a question before
 * cancelling, a time estimate, an answer to AutoPlay or closing by scope. The clock, the cancel
 * question and the sketch shortcut handler are function pointers shared by the whole process.
 */
#include "ui/window/LProgressDialog.h"

#include <commctrl.h>
#include <shobjidl.h>

#include <climits>
#include <cwchar>

#include "ui/controls/LControlFactories.h"
#include "ui/draw/LIcons.h"
#include "ui/theme/LThemeApi.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LMouseHandler.h"
#include "ui/window/LOwnLoopDialog.h"

// Starts with the percent sign because the number stands in a control of its own to the left: "47"
// there and "% Complete, ..." here read as one line.
const wchar_t L_ESTIMATE_FORMAT[] = L"%% Complete, Estimated Time Remaining: %.2d:%.2d:%.2d";

namespace {

// The line under the separator: the product and its maker.
constexpr wchar_t kNotice[] = L"Kestrova Animation Software. Copyright Kestrova.";

time_t CTimeClock() { return time(nullptr); }
LEstimateClock EstimateClock = &CTimeClock;

bool AskCancelQuestion(HWND owner, const wchar_t* text) {
  return ShowYesNoQuestion(L"Abort Anyway", owner, text, L"Confirm Cancel", L"Continue");
}
LCancelQuestion CancelQuestion = &AskCancelQuestion;

// Null means no shortcuts; the sketch loop tests it before each call.
LSketchShortcutHandler SketchShortcuts = nullptr;

// The taskbar-list class and its third interface, spelt here so that no
// GUID library is needed.
constexpr CLSID kTaskbarListClass = {0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
constexpr IID kTaskbarList3 = {0xEA1AFB91, 0x9E28, 0x4B86, {0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF}};

// A fraction the bar can show: NaN and values below 0 are 0, above 1 are 1.
double ClampFraction(double fraction) {
  // Written as a negated comparison because any comparison with NaN is false: fraction < 0.0 would
  // let NaN through.
  if (!(fraction >= 0.0)) return 0.0;
  return fraction > 1.0 ? 1.0 : fraction;
}

// Copies face and character set from the base, or from the stock GUI font without one. A height of
// -12 becomes -13, and 16 becomes 17. The caller owns the font returned, which is null on failure.
HFONT MakeFontFrom(HFONT base, bool bold) {
  LOGFONTW font = {};
  if (!base) base = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (!GetObjectW(base, sizeof font, &font)) return nullptr;
  // One pixel larger: the height is negative for character heights.
  font.lfHeight += font.lfHeight < 0 ? -1 : 1;
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfUnderline = FALSE;
  return CreateFontIndirectW(&font);
}

// The size DrawText computes for the text in the control's font: with a
// width, word-wrapped at it; without, on one line.
SIZE MeasureText(HWND control, const wchar_t* text, int width) {
  SIZE size = {0, 0};
  const HDC dc = GetDC(control);
  if (!dc) return size;
  // A fresh DC holds the system font, so the control's own font is selected to measure what will
  // really be drawn.
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT rect = {0, 0, width > 0 ? width : 0, 0};
  const UINT format = DT_CALCRECT | DT_NOPREFIX | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE);
  DrawTextW(dc, text, -1, &rect, format);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  size.cx = rect.right - rect.left;
  size.cy = rect.bottom - rect.top;
  return size;
}

void Place(HWND dialog, UINT id, int x, int y, int width, int height) {
  if (const HWND control = GetDlgItem(dialog, static_cast<int>(id)))
    SetWindowPos(control, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// GetParent gives the owner of a popup as well as the parent of a child, so the climb from a
// dialog leads through its owners to the outermost window. Without a parent the window itself is
// the answer.
HWND TopOf(HWND window) {
  while (const HWND parent = GetParent(window)) window = parent;
  return window;
}

}  // namespace

// Returns the clock used until now, so a caller can put it back. Null selects the C clock, so
// EstimateClock can be called without a test.
LEstimateClock SetEstimateClock(LEstimateClock clock) {
  const LEstimateClock previous = EstimateClock;
  EstimateClock = clock ? clock : &CTimeClock;
  return previous;
}

LCancelQuestion SetCancelQuestion(LCancelQuestion question) {
  const LCancelQuestion previous = CancelQuestion;
  CancelQuestion = question ? question : &AskCancelQuestion;
  return previous;
}

// LProgressDialog

LProgressDialog::LProgressDialog(const wchar_t* title, bool showEstimate) : LMessagePump(this) {
  Init(title, showEstimate);
  icon_ = LoadAppIcon(32, 32);
}

// Takes the icon over and clears the caller's handle, so that only this object's destructor
// destroys it.
LProgressDialog::LProgressDialog(HICON* takenIcon) : LMessagePump(this) {
  Init(L"Download install-on-demand", false);
  if (takenIcon) {
    icon_ = *takenIcon;
    *takenIcon = nullptr;
  }
}

void LProgressDialog::Init(const wchar_t* title, bool showEstimate) {
  if (title) wcsncpy(title_, title, 259);
  showEstimate_ = showEstimate;
}

LProgressDialog::~LProgressDialog() {
  // A window still open goes now, while this object is still whole, and
  // gives its parent back.
  if (Window()) LProgressDialog::Close(openParent_);
  // The fonts and the icon go after the window, whose controls were using them.
  if (normalFont_) DeleteObject(normalFont_);
  if (boldFont_) DeleteObject(boldFont_);
  if (icon_) DestroyIcon(icon_);
  delete theme_;
  if (taskbar_) taskbar_->Release();
}

// Makes a modeless window behave as a modal one by disabling the parent until Close(parent). On
// failure the parent is enabled again and nothing stays open.
bool LProgressDialog::Open(HWND parent) {
  if (Window()) return false;
  // OnDestroy leaves the flag set, so a second opening must clear it or it would start out
  // cancelled.
  SetCancelled(false);
  if (parent) EnableWindow(parent, FALSE);
  if (!LDialog::CreateModelessEmpty(this, parent) || !Window()) {
    if (Window()) DestroyWindow(Window());
    if (parent) EnableWindow(parent, TRUE);
    return false;
  }
  openParent_ = parent;
  const HWND window = Window();
  // No close box: the task decides when the window goes.
  SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) & ~LONG_PTR(WS_SYSMENU));
  // Windows keeps frame data cached; SWP_FRAMECHANGED makes the style change take effect.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  root_ = TopOf(window);
  // Left from an earlier opening of the same object.
  if (taskbar_) {
    taskbar_->Release();
    taskbar_ = nullptr;
  }
  void* object = nullptr;
  // Fails when COM is not initialised on this thread or the system lacks the interface. taskbar_
  // then stays null and the taskbar calls are skipped.
  if (SUCCEEDED(CoCreateInstance(kTaskbarListClass, nullptr, CLSCTX_INPROC_SERVER, kTaskbarList3, &object)) && object) {
    taskbar_ = static_cast<ITaskbarList3*>(object);
    if (FAILED(taskbar_->HrInit())) {
      taskbar_->Release();
      taskbar_ = nullptr;
    }
  }
  // Last, because it also centres and shows the window.
  LayoutControls();
  return true;
}

void LProgressDialog::Close(HWND parent) {
  const HWND window = Window();
  if (!window) return;
  if (parent) {
    // Enabled before the dialog is destroyed: with its owner still disabled, Windows would
    // activate some other window, perhaps another program's.
    EnableWindow(parent, TRUE);
    SetActiveWindow(parent);
    SetFocus(parent);
  }
  openParent_ = nullptr;
  DestroyWindow(window);
}

// Destroys the window only; giving the parent back is the work of the Close that takes one.
void LProgressDialog::Close() {
  if (const HWND window = Window()) DestroyWindow(window);
}

void LProgressDialog::EndModal(INT_PTR result) {
  result_ = result;
  Close();
}

// Returns 0 when the window cannot be opened, otherwise what RunTask returned.
uint8_t LProgressDialog::RunModal(HWND parent) {
  if (!Open(parent)) return 0;
  const uint8_t answer = RunTask();
  Close(parent);
  return answer;
}

void LProgressDialog::OnInitDialog() {
  SetTitle(title_);
  // The dark background (0x4B4B4B) is the dialog's own: the shared
  // procedure hooked it before this runs, and takes it off on WM_DESTROY.
  if (IsWindowsVistaOrLater() && !IsRunningUnderWine()) {
    // Kept across openings: OnDestroy closes the theme and the destructor deletes the object.
    // Without memory the dialog simply goes without it.
    if (!theme_) theme_ = new (std::nothrow) LThemeApi();
    if (theme_) theme_->Open(Window(), L"AEROWIZARD");
  }
  if (const HWND iconStatic = CreateChildControl(this, L"Static", nullptr, L_PROGRESS_ICON,
                                                 WS_CHILD | WS_VISIBLE | SS_ICON, 0)) {
    if (icon_) SendMessageW(iconStatic, STM_SETICON, reinterpret_cast<WPARAM>(icon_), 0);
  }
  const HWND line0 = AddStaticLabel(L"", this, L_PROGRESS_LINE0);
  AddStaticLabel(L"", this, L_PROGRESS_LINE1);
  const HFONT base = line0 ? reinterpret_cast<HFONT>(SendMessageW(line0, WM_GETFONT, 0, 0)) : nullptr;
  if (!normalFont_) normalFont_ = MakeFontFrom(base, false);
  if (!boldFont_) boldFont_ = MakeFontFrom(base, true);
  CreateChildControl(this, PROGRESS_CLASSW, nullptr, L_PROGRESS_BAR, WS_CHILD | WS_VISIBLE, 0);
  if (showEstimate_) {
    AddStaticWithStyle({WS_CHILD | WS_VISIBLE | SS_RIGHT, 0}, L"", this, L_PROGRESS_PERCENT);
    AddStaticLabel(L"", this, L_PROGRESS_ESTIMATE);
  }
  AddEtchedFrame(this, L_PROGRESS_SEPARATOR);
  AddStaticLabel(kNotice, this, L_PROGRESS_NOTICE);
  AddPushButton(this, L"Cancel", IDCANCEL);
  const UINT normalIds[] = {L_PROGRESS_LINE1,     L_PROGRESS_PERCENT, L_PROGRESS_ESTIMATE,
                            L_PROGRESS_SEPARATOR, L_PROGRESS_NOTICE,  IDCANCEL};
  if (normalFont_) {
    for (const UINT id : normalIds) {
      if (const HWND control = GetDlgItem(Window(), static_cast<int>(id)))
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(normalFont_), FALSE);
    }
  }
  if (line0 && boldFont_) SendMessageW(line0, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_), FALSE);
}

// Places the controls row by row from the top, with y as the running edge. X and Y turn dialog
// units into pixels, so the layout grows with the dialog font, while the icon stays 32 pixels.
void LProgressDialog::LayoutControls() {
  const HWND dialog = Window();
  if (!dialog) return;
  auto X = [dialog](int n) {
    RECT r = {0, 0, n, 0};
    MapDialogRect(dialog, &r);
    return static_cast<int>(r.right);
  };
  auto Y = [dialog](int n) {
    RECT r = {0, 0, 0, n};
    MapDialogRect(dialog, &r);
    return static_cast<int>(r.bottom);
  };
  auto item = [dialog](UINT id) { return GetDlgItem(dialog, static_cast<int>(id)); };
  // W is the client width, m the margin, C the width between the margins and T what the icon and
  // its gap leave for text. With a base unit 8 pixels wide: W = 584, m = 14, C = 556 and T = 556 -
  // 14 - 32 = 510.
  const int W = X(292);
  const int m = X(7);
  const int C = W - 2 * X(7);
  const int T = C - X(7) - 32;
  // Both lines are still empty, so a blank stands in to give the height of one line.
  const int h1 = MeasureText(item(L_PROGRESS_LINE0), L" ", T).cy;
  const int h2 = MeasureText(item(L_PROGRESS_LINE1), L" ", T).cy;
  const int g = Y(2);
  const int B = h1 + g + h2;
  const int y0 = Y(7);
  // The lower of icon and text block is centred on the higher. With B = 40 the icon moves down 4
  // pixels; with B = 26 the text moves down 3.
  Place(dialog, L_PROGRESS_ICON, m, B > 32 ? y0 + (B - 32) / 2 : y0, 32, 32);
  const int xt = m + X(7) + 32;
  const int yt = B < 32 ? y0 + (32 - B) / 2 : y0;
  Place(dialog, L_PROGRESS_LINE0, xt, yt, T, h1);
  Place(dialog, L_PROGRESS_LINE1, xt, yt + h1 + g, T, h2);
  int y = y0 + Y(7) + (B > 32 ? B : 32);
  Place(dialog, L_PROGRESS_BAR, m, y, C, Y(9));
  y += Y(9);
  if (showEstimate_) {
    y += Y(4);
    const HWND percent = item(L_PROGRESS_PERCENT);
    // Measured with the widest number, so the pair keeps its place as the percentage grows.
    const int w4 = MeasureText(percent, L"100", 0).cx;
    const int h4 = MeasureText(percent, L" ", T).cy;
    wchar_t zero[128];
    swprintf(zero, 128, L_ESTIMATE_FORMAT, 0, 0, 0);
    const int w5 = MeasureText(item(L_PROGRESS_ESTIMATE), zero, 0).cx;
    // Number and text are centred as one piece. With C = 556, w4 = 24 and w5 = 232 the pair starts
    // 150 pixels right of the margin. The number is right-aligned in its control, so it ends where
    // the percent sign begins.
    const int x4 = m + (C - w5 - w4) / 2;
    Place(dialog, L_PROGRESS_PERCENT, x4, y, w4, h4);
    Place(dialog, L_PROGRESS_ESTIMATE, x4 + w4, y, w5, h4);
    y += h4;
  }
  y += Y(7);
  Place(dialog, L_PROGRESS_SEPARATOR, 0, y, W, 1);
  y += Y(7) + 1;
  Place(dialog, IDCANCEL, m + C - X(60), y, X(60), Y(16));
  Place(dialog, L_PROGRESS_NOTICE, m, y + Y(4), C - X(60) - X(4), MeasureText(item(L_PROGRESS_NOTICE), kNotice, T).cy);
  // The height is known only now, and centring needs the final size.
  SetClientSize(W, y + Y(16) + Y(7));
  CentreOnParent();
  ShowWindow(dialog, SW_SHOWNORMAL);
}

// The window stays, as the task may still be reporting into it.
bool LProgressDialog::OnCancel() {
  SetCancelled(true);
  return false;
}

void LProgressDialog::OnDestroy() {
  // The taskbar button belongs to the outermost window, which can outlive this dialog, so its
  // progress is cleared here.
  SetTaskbarState(TBPF_NOPROGRESS);
  if (theme_) theme_->Close();
  // Any end of the window counts as a cancel, so a task that watches the flag also learns that its
  // window has gone.
  SetCancelled(true);
}

void LProgressDialog::SetTaskbarState(int state) {
  if (taskbar_ && root_) taskbar_->SetProgressState(root_, static_cast<TBPFLAG>(state));
}

void LProgressDialog::ReportError(const wchar_t* text) {
  // Both bars change state first, because MessageBoxW returns only once the user has answered.
  SetTaskbarState(TBPF_ERROR);
  if (const HWND bar = Window() ? GetDlgItem(Window(), L_PROGRESS_BAR) : nullptr)
    SendMessageW(bar, PBM_SETSTATE, PBST_ERROR, 0);
  MessageBoxW(Window(), text ? text : L"", L"Error", MB_ICONERROR);
}

// Level 0 is the bold line and level 1 the one below it; other levels are ignored, as is a call
// without a window.
void LProgressDialog::SetText(const wchar_t* text, int level) {
  if (!Window() || (level != 0 && level != 1)) return;
  wchar_t buffer[260];
  SetDlgItemTextW(Window(), level == 0 ? L_PROGRESS_LINE0 : L_PROGRESS_LINE1, AlignedText(text ? text : L"", buffer));
}

void LProgressDialog::SetProgress(double fraction) {
  // The cast cuts off: 0.999 shows as 99, so 100 is kept for the real end.
  const int percent = static_cast<int>(ClampFraction(fraction) * 100);
  if (taskbar_ && root_) taskbar_->SetProgressValue(root_, static_cast<ULONGLONG>(percent), 100);
  const HWND bar = Window() ? GetDlgItem(Window(), L_PROGRESS_BAR) : nullptr;
  if (!bar) return;
  // Set past the position first, so the bar stands there at once instead of
  // animating the last step.
  if (percent >= 99) SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(percent + 1), 0);
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void LProgressDialog::BeginIndeterminate() {
  SetTaskbarState(TBPF_INDETERMINATE);
  const HWND bar = Window() ? GetDlgItem(Window(), L_PROGRESS_BAR) : nullptr;
  if (!bar) return;
  const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
  // PBM_SETMARQUEE works only on a bar that has this style, so the style comes first. The 100
  // below is the time between steps in milliseconds.
  if (!(style & PBS_MARQUEE)) SetWindowLongPtrW(bar, GWL_STYLE, style | PBS_MARQUEE);
  SendMessageW(bar, PBM_SETMARQUEE, TRUE, 100);
}

void LProgressDialog::EndIndeterminate() {
  SetTaskbarState(TBPF_NOPROGRESS);
  const HWND bar = Window() ? GetDlgItem(Window(), L_PROGRESS_BAR) : nullptr;
  if (!bar) return;
  SetWindowLongPtrW(bar, GWL_STYLE, GetWindowLongPtrW(bar, GWL_STYLE) & ~LONG_PTR(PBS_MARQUEE));
  SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
}

// LConfirmProgressDialog

LConfirmProgressDialog::LConfirmProgressDialog(const wchar_t* title) : LProgressDialog(title, true) {
  SetConfirmationText(L"Are you sure you want to cancel the operation?");
  // SetProgress restarts the time at 0 percent; this covers a task whose first report is higher.
  startTime_ = EstimateClock();
}

// Text beyond 259 characters is cut. Null or empty text makes OnCancel cancel without asking.
void LConfirmProgressDialog::SetConfirmationText(const wchar_t* text) {
  confirmation_[0] = 0;
  if (text) wcsncpy(confirmation_, text, 259);
  confirmation_[259] = 0;
}

bool LConfirmProgressDialog::OnCancel() {
  if (!confirmation_[0] || CancelQuestion(Window(), confirmation_)) SetCancelled(true);
  return false;
}

void LConfirmProgressDialog::SetProgress(double fraction) {
  const double f = ClampFraction(fraction);
  const int percent = static_cast<int>(f * 100);
  // Many reports fall on the same percent; they stop here, so the counter below counts changes of
  // the percentage, not calls.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  LProgressDialog::SetProgress(f);
  if (estimateHidden_) return;
  const time_t now = EstimateClock();
  if (percent == 0) startTime_ = now;
  const HWND dialog = Window();
  if (dialog) SetDlgItemInt(dialog, L_PROGRESS_PERCENT, static_cast<UINT>(percent), FALSE);
  // The end is always written, whatever the counter says.
  if (f == 1.0) refreshCounter_ = 5;
  // Five changes are counted and the sixth writes the estimate, which keeps the text from
  // flickering between guesses.
  if (refreshCounter_ < 5) {
    ++refreshCounter_;
    return;
  }
  const double elapsed = static_cast<double>(now - startTime_);
  int remaining = 0;
  // Assumes the rest goes at the average speed so far: 30 seconds at 0.25 give 30 / 0.25 - 30 = 90
  // seconds left. Under one second, or at 0, there is no speed to go by and the estimate is 0.
  if (elapsed >= 1 && f > 0) {
    const double left = elapsed / f - elapsed;
    // Capped before the cast, since converting a double too large for an int is undefined.
    remaining = left >= INT_MAX ? INT_MAX : left > 0 ? static_cast<int>(left) : 0;
  }
  wchar_t text[128];
  // 3725 seconds come out as 01:02:05.
  swprintf(text, 128, L_ESTIMATE_FORMAT, remaining / 3600, (remaining / 60) % 60, remaining % 60);
  if (dialog) SetDlgItemTextW(dialog, L_PROGRESS_ESTIMATE, text);
  refreshCounter_ = 0;
}

void LConfirmProgressDialog::BeginIndeterminate() {
  // While this is set, SetProgress still moves the bar but leaves both texts empty.
  estimateHidden_ = true;
  if (const HWND dialog = Window()) {
    SetDlgItemTextW(dialog, L_PROGRESS_PERCENT, L"");
    SetDlgItemTextW(dialog, L_PROGRESS_ESTIMATE, L"");
  }
  LProgressDialog::BeginIndeterminate();
}

void LConfirmProgressDialog::EndIndeterminate() {
  estimateHidden_ = false;
  // The estimate was blanked, so the next change of percentage writes it at once instead of after
  // five more.
  refreshCounter_ = 5;
  LProgressDialog::EndIndeterminate();
}

// LDiscProgressDialog

void LDiscProgressDialog::OnInitDialog() {
  LConfirmProgressDialog::OnInitDialog();
  // Windows sends this registered message to the foreground window when a disc is inserted. The id
  // is not a constant and must be asked for by name; 0 means that failed.
  autoPlayMessage_ = RegisterWindowMessageW(L"QueryCancelAutoPlay");
  if (autoPlayMessage_) AddMessageHandler(Hooks(), autoPlayMessage_, &OnQueryCancelAutoPlay);
}

INT_PTR LDiscProgressDialog::OnQueryCancelAutoPlay(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)params;
  (void)user;
  // A dialog procedure passes its real answer through DWLP_MSGRESULT. The 1 there refuses
  // AutoPlay, while the 1 returned says the message was handled.
  if (window && window->Window()) SetWindowLongPtrW(window->Window(), DWLP_MSGRESULT, 1);
  return 1;
}

// LScopedProgressDialog

LScopedProgressDialog::LScopedProgressDialog(HWND parent, const wchar_t* title)
    : LProgressDialog(title),
      parent_(parent) {
  Open(parent);
}

LScopedProgressDialog::~LScopedProgressDialog() { LProgressDialog::Close(parent_); }

// Unlike the base version, this one also gives the parent back. Closing without a window does
// nothing, so the destructor may follow.
void LScopedProgressDialog::Close() { LProgressDialog::Close(parent_); }

// RunTaskWithProgress

uint8_t LTaskProgressDialog::RunTask() {
  // A dialog without a task function counts as failed.
  taskResult_ = run_ ? run_(task_, *this) : L_FAILED;
  return static_cast<uint8_t>(taskResult_);
}

LResult RunJobInProgressDialog(HWND parent, const wchar_t* title, LImageLoadingJob& job) {
  return static_cast<LResult>(RunTaskWithProgress(parent, title, job));
}

LProgressJobRunner InstallProgressDialogRunner() { return SetLoadingImagesRunner(RunJobInProgressDialog); }

// The sketch window's loop

LSketchShortcutHandler SetSketchShortcutHandler(LSketchShortcutHandler handler) {
  const LSketchShortcutHandler previous = SketchShortcuts;
  SketchShortcuts = handler;
  return previous;
}

namespace {

// WM_GETMINMAXINFO: the minimum track size (user values: width, height).
INT_PTR SketchMinimumSizeHook(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window;
  auto* info = reinterpret_cast<MINMAXINFO*>(params->lParam);
  if (info) {
    // These are the minimum.cx and minimum.cy that RunSketchWindowModal registers with the hook.
    info->ptMinTrackSize.x = static_cast<LONG>(user[0]);
    info->ptMinTrackSize.y = static_cast<LONG>(user[1]);
  }
  return 0;
}

}  // namespace

// Returns false when the window is already open or cannot be created, true once the loop has ended
// for whatever reason. The object is still used after its window has gone, so it must outlive the
// call.
bool RunSketchWindowModal(LWindow* window, HWND parent, LPreTranslateHook preTranslate, HINSTANCE instance,
                          const wchar_t* resource) {
  if (!window || window->Window()) return false;
  if (!CreateDialogFromResourceFont(instance ? instance : GetModuleHandleW(nullptr), resource, parent, window) ||
      !window->Window())
    return false;
  const HWND sketch = window->Window();
  SetAppIcons(sketch);
  SetWindowLongPtrW(sketch, GWL_STYLE, GetWindowLongPtrW(sketch, GWL_STYLE) & ~LONG_PTR(WS_MINIMIZEBOX));
  const SIZE normal = WindowSizeOfDialogUnits(sketch, 220 * 4, 60 * 8);
  const SIZE minimum = WindowSizeOfDialogUnits(sketch, 110 * 4, 35 * 8);
  AddMessageHandler(window->Hooks(), WM_GETMINMAXINFO, &SketchMinimumSizeHook, minimum.cx, minimum.cy);
  window->RestorePlacement(L"Sketch Dialog", normal.cx, normal.cy);
  if (IsWindow(sketch)) ShowWindow(sketch, SW_SHOW);
  // The parent may be a child window itself, so its whole top-level window is disabled.
  const HWND root = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  if (root) EnableWindow(root, FALSE);
  while (window->Window()) {
    MSG message = {};
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // 0 is WM_QUIT and -1 an error; both end the sketch window.
    if (got != 1) {
      if (window->Window()) DestroyWindow(window->Window());
      // The quit belongs to the program's own loop: put it back.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    const bool key = message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST;
    // The first taker wins: shortcuts (keys only), the caller's hook, the mouse grabber, dialog
    // navigation and last the normal dispatch.
    bool taken = key && SketchShortcuts && SketchShortcuts(window, message);
    if (!taken && preTranslate && preTranslate(window, message)) {
      taken = true;
      if (window->Window()) window->UpdateControls();
    }
    if (!taken && window->MouseHandler()) taken = RouteMouseToGrabber(window->MouseHandler(), message);
    if (!taken) {
      // The active window may be another dialog of this thread, whose Tab and Enter keys must work
      // there and not in the sketch window.
      HWND active = GetActiveWindow();
      if (!active) active = window->Window();
      if (!active || !IsDialogMessageW(active, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    // Done at the end of a turn, when the handlers of this message have returned.
    window->ReleaseQueue().Drain();
  }
  RemoveMessageHandler(window->Hooks(), WM_GETMINMAXINFO, &SketchMinimumSizeHook, 0);
  if (root) EnableWindow(root, TRUE);
  return true;
}
