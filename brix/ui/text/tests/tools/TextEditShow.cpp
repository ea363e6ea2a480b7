// Shows a text edit (LTextLayout drawn, LTextEdit over it) in a window titled
// "Kestrova text edit check" for a script that types into it with xdotool,
// copies and pastes through the clipboard, takes the screen and probes it.
// The text starts as "Kestrova " in bold red, left and top aligned, 16
// points, with the caret at its end.
//
// It prints "shown X Y WIDTH HEIGHT" (the client area on the screen), "edit
// LEFT TOP RIGHT BOTTOM" (client coordinates) and "ready" once painted; then
// "text JSON" after every change of the text, "caret INDEX ANCHOR X TOP
// BOTTOM" after every caret move (client coordinates), and after Ctrl+C
// "copied JSON-RTF", then "parsed JSON-TEXT BOLD-MASK" from the project's RTF
// reader reading back what the clipboard holds. Escape ends it, and so does a
// minute without one. Like an owner should, it repaints only the band of
// lines an edit changed and the caret's old and new places.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <string>

#include "gen/LRichText.h"
#include "ui/draw/LDrawContext.h"
#include "ui/text/LTextEdit.h"
#include "ui/text/LTextLayout.h"
#include "ui/theme/LClipboard.h"
#include "ui/window/LKeyCodes.h"
#include "ui/window/LWindow.h"

namespace {

constexpr int kCaretCode = 1;
constexpr int kTextCode = 2;
constexpr int kMargin = 20;

std::string Json(const wchar_t* text, int length) {
  std::string out = "\"";
  for (int i = 0; i < length; ++i) {
    const unsigned c = text[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c >= 32 && c < 127) {
      out += char(c);
    } else {
      char buffer[8];
      snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    }
  }
  return out + "\"";
}

std::string JsonBytes(const char* text) {
  std::wstring wide;
  for (const char* p = text; *p; ++p) wide += wchar_t(static_cast<unsigned char>(*p));
  return Json(wide.c_str(), int(wide.size()));
}

struct TextEditShowState {
  LTextLayout layout;
  LTextEdit* edit = nullptr;
  LWindow owner;
  bool reported = false;
  // What the last caret paint covered, so that a move repaints only the
  // old and the new caret (and a selection the whole edit).
  RECT caret = {};
  bool selection = false;
};

TextEditShowState* state = nullptr;

void ReportCaret() {
  LTextEdit& edit = *state->edit;
  float x = 0, y = 0;
  state->layout.GetCaretPos(edit.caret, &x, &y);
  const int s = state->layout.GetSegmentAt(edit.caret);
  const float top = s >= 0 ? state->layout.Segment(s).y : 0;
  const float offset = state->layout.VerticalOffset();
  printf("caret %d %d %d %d %d\n", edit.caret, edit.anchor, int(edit.left + x + 0.5f), int(edit.top + offset + top),
         int(edit.top + y));
  fflush(stdout);
}

RECT CaretRect() {
  LTextEdit& edit = *state->edit;
  float x = 0, y = 0;
  state->layout.GetCaretPos(edit.caret, &x, &y);
  const int s = state->layout.GetSegmentAt(edit.caret);
  const float top = s >= 0 ? state->layout.Segment(s).y : 0;
  const float offset = state->layout.VerticalOffset();
  return RECT{LONG(edit.left + x) - 3, LONG(edit.top + offset + top) - 1, LONG(edit.left + x) + 4,
              LONG(edit.top + y) + 2};
}

// The owner's repaint: the lines an edit changed, the caret's old and new
// places, or the whole edit while a selection shows.
void InvalidateChangedText(HWND window) {
  LTextEdit& edit = *state->edit;
  float top = 0, bottom = 0;
  if (!state->layout.GetChangedBand(&top, &bottom)) return;
  const float offset = edit.top + state->layout.VerticalOffset();
  const RECT band = {LONG(edit.left) - 2, LONG(offset + top) - 2, LONG(edit.right) + 2, LONG(offset + bottom) + 2};
  InvalidateRect(window, &band, FALSE);
}

void InvalidateCaret(HWND window) {
  LTextEdit& edit = *state->edit;
  const RECT now = CaretRect();
  if (edit.HasSelection() || state->selection) {
    InvalidateRect(window, nullptr, FALSE);
  } else {
    InvalidateRect(window, &state->caret, FALSE);
    InvalidateRect(window, &now, FALSE);
  }
  state->caret = now;
  state->selection = edit.HasSelection();
}

void ReportCopied() {
  LStringA rtf;
  if (!GetClipboardRtf(&rtf)) {
    printf("copied none\n");
    fflush(stdout);
    return;
  }
  printf("copied %s\n", JsonBytes(rtf.Text()).c_str());
  LRichText document;
  const bool parsed = ParseRtf(rtf.Text(), &document);
  std::string mask;
  int32_t bold = 0;
  const LRichTextChange* c = document.GetChanges();
  for (int i = 0; i < document.GetLength(); ++i) {
    for (; c && int(c->position) <= i; c = c->next)
      if (c->kind == LRT_BOLD) bold = c->value;
    mask += bold ? '1' : '0';
  }
  printf("parsed %s %s %d\n", Json(document.GetText(), document.GetLength()).c_str(), mask.empty() ? "-" : mask.c_str(),
         parsed ? 1 : 0);
  fflush(stdout);
}

uint32_t KeyWithModifiers(WPARAM vk) {
  uint32_t key = uint32_t(vk & 0xFFFF);
  if (GetKeyState(VK_CONTROL) < 0) key |= L_KEY_CTRL;
  if (GetKeyState(VK_SHIFT) < 0) key |= L_KEY_SHIFT;
  if (GetKeyState(VK_MENU) < 0) key |= L_KEY_ALT;
  return key;
}

LRESULT CALLBACK ShowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!state || !state->edit) return DefWindowProcW(window, message, wParam, lParam);
  LTextEdit& edit = *state->edit;
  switch (message) {
    case WM_KEYDOWN: {
      const uint32_t key = KeyWithModifiers(wParam);
      if (wParam == VK_ESCAPE) {
        DestroyWindow(window);
        return 0;
      }
      if (edit.OnKeyDown(key) && key == (L_KEY_CTRL | 'C')) ReportCopied();
      return 0;
    }
    case WM_CHAR:
      if (wParam >= 32 && wParam != 127) {
        const wchar_t text[2] = {wchar_t(wParam), 0};
        edit.InsertText(text);
      }
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(window);
      edit.OnMouse((wParam & MK_SHIFT) != 0, float(short(LOWORD(lParam))), float(short(HIWORD(lParam))));
      return 0;
    case WM_TIMER:
      if (wParam == 7) DestroyWindow(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      FillRect(dc, &client, HBRUSH(GetStockObject(WHITE_BRUSH)));
      {
        LDrawContext context;
        context.SetDc(dc);
        if (context.BindGdiplus()) {
          const RECT rect = {LONG(edit.left), LONG(edit.top), LONG(edit.right), LONG(edit.bottom)};
          state->layout.Draw(&context, rect);
          edit.Paint(context.Graphics());
          context.ReleaseGdiplus();
        }
      }
      EndPaint(window, &paint);
      if (!state->reported) {
        state->reported = true;
        POINT origin = {0, 0};
        ClientToScreen(window, &origin);
        printf("shown %ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
        printf("edit %d %d %d %d\n", int(edit.left), int(edit.top), int(edit.right), int(edit.bottom));
        ReportCaret();
        printf("ready\n");
        fflush(stdout);
      }
      return 0;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
  }
  if (message == LWM_NOTIFY_BASE + kTextCode) {
    InvalidateChangedText(window);
    printf("text %s\n", Json(state->layout.Text(), state->layout.Length()).c_str());
    fflush(stdout);
    return 0;
  }
  if (message == LWM_NOTIFY_BASE + kCaretCode) {
    InvalidateCaret(window);
    if (!edit.caretHidden) ReportCaret();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain() {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 3;
  {
    TextEditShowState shown;
    state = &shown;
    LTextLayout& layout = shown.layout;
    layout.ReplaceText(0, 0, L"Kestrova ");
    LTextFormat format = layout.GetFormatAt(0);
    format.align = 0;
    format.lineAlign = 0;
    format.halfPoints = 32;
    layout.ApplyFormat(0, format, layout.Length());
    format.bold = 1;
    format.colour = RGB(220, 0, 0);
    layout.ApplyFormat(0, format, 8);

    WNDCLASSW wc = {};
    wc.lpfnWndProc = ShowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_IBEAM);
    wc.lpszClassName = L"KestrovaTextEditShow";
    RegisterClassW(&wc);
    RECT frame = {0, 0, 520, 220};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"Kestrova text edit check", WS_OVERLAPPEDWINDOW, 40, 40,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, wc.hInstance,
                                  nullptr);
    if (!window) return 4;
    LTextEdit edit(&layout);
    RECT client;
    GetClientRect(window, &client);
    edit.left = kMargin;
    edit.top = kMargin;
    edit.right = float(client.right - kMargin);
    edit.bottom = float(client.bottom - kMargin);
    edit.caret = layout.Length();
    edit.Relayout();
    shown.owner.SetWindow(window);
    edit.SetOwner(&shown.owner, kCaretCode, kTextCode);
    shown.edit = &edit;
    SetTimer(window, 7, 60000, nullptr);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    shown.owner.SetWindow(nullptr);
    shown.edit = nullptr;
    state = nullptr;
  }
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
