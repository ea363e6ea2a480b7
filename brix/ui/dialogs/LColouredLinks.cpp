/*
 * Turns static controls of a dialog into coloured links, and builds labels on top of them that
 * report horizontal drags. A link consists of a subclass on the control and two message hooks on
 * the dialog, keyed by the control's handle, which handle its notifications and its colour. A drag
 * label adds a second window procedure above the link's, with its state in the control's user
 * data. A press that moves is reported as begin, steps and end, and one that does not move as a
 * plain command. Teardown runs from the outer layer inwards: the drag procedure removes itself and
 * the hooks, then passes WM_DESTROY to the link.
 */
#include "ui/dialogs/LColouredLinks.h"

#include <cstdint>
#include <new>

#include "ui/controls/LButtonImages.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/theme/LThemeApi.h"
#include "ui/window/LWindow.h"

namespace {

// One per drag label, in its user data; freed at WM_DESTROY.
struct LDragLabelState {
  LWindow* dialog;
  UINT id;
  // The procedure that DragLabelProc replaced; messages it does not answer itself go on to it.
  WNDPROC previous;
  bool dragging;
  // Screen position of the press or of the last reported step.
  POINT last;
  COLORREF colour;
};

LDragLabelState* DragStateOf(HWND control) {
  return reinterpret_cast<LDragLabelState*>(GetWindowLongPtrW(control, GWLP_USERDATA));
}

void NotifyDialog(const LDragLabelState* state, UINT code, LPARAM lParam) {
  if (state->dialog && state->dialog->Window())
    SendMessageW(state->dialog->Window(), LWM_NOTIFY_BASE + code, state->id, lParam);
}

POINT ScreenPoint(HWND control, LPARAM lParam) {
  // The casts keep the sign: with the mouse captured, a pointer left of the label gives a negative
  // x, so 0xFFFB has to read as -5 and not 65531.
  POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  // Screen coordinates keep the distances right even if the label itself moves during a drag.
  ClientToScreen(control, &at);
  return at;
}

HCURSOR DragCursor() {
  // The program's own cursor comes first; without that resource the system's horizontal resize
  // arrow is used.
  if (const HCURSOR own = LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(L_DRAG_LABEL_CURSOR))) return own;
  return LoadCursorW(nullptr, IDC_SIZEWE);
}

}  // namespace

INT_PTR ColouredLinkCommandHook(LWindow* dialog, const LMessageParams* params, INT_PTR* user) {
  return SwallowLinkNotifications(dialog, params, user);
}

INT_PTR ColouredLinkColourHook(LWindow* dialog, const LMessageParams* params, INT_PTR* user) {
  // The dialog gets this message for all its statics, and each link has its own hook. user[0]
  // holds the handle the hook was added for and user[1] the link's colour.
  if (reinterpret_cast<HWND>(params->lParam) != reinterpret_cast<HWND>(user[0])) return 0;
  const HDC dc = reinterpret_cast<HDC>(params->wParam);
  // The dialog's answer first: its default handling sets the system's text
  // colours on the context.
  const LRESULT brush = SendMessageW(dialog->Window(), WM_CTLCOLORDLG, params->wParam,
                                     reinterpret_cast<LPARAM>(dialog->Window()));
  // Without this the letters would stand on the context's background colour instead of on the
  // brush returned below.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, COLORREF(user[1]));
  return brush;
}

bool MakeColouredLink(LWindow* dialog, UINT id, COLORREF colour) {
  const HWND control = dialog && dialog->Window() ? GetDlgItem(dialog->Window(), int(id)) : nullptr;
  if (!control) return false;
  const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
  // A static without SS_NOTIFY is transparent to the mouse and would get neither presses nor the
  // link cursor.
  if (!(style & SS_NOTIFY)) SetWindowLongPtrW(control, GWL_STYLE, style | SS_NOTIFY);
  GiveLinkUnderlinedFont(control);
  if (!GetPropW(control, L_LINK_THEME_COLOUR_PROPERTY)) {
    LThemeApi api;
    api.Open(control, L"TEXTSTYLE");
    COLORREF styled = 0;
    // Part TEXT_HYPERLINKTEXT, state normal, property TMT_TEXTCOLOR.
    if (api.theme && api.GetThemeColor && SUCCEEDED(api.GetThemeColor(api.theme, 6, 1, 3803, &styled)))
      SetPropW(control, L_LINK_THEME_COLOUR_PROPERTY, reinterpret_cast<HANDLE>(uintptr_t(styled)));
  }
  InstallSubclass(control, L_COLOURED_LINK_SUBCLASS_PROPERTY, &ColouredLinkProc);
  const INT_PTR key = reinterpret_cast<INT_PTR>(control);
  // Old hooks for this control are taken off first, so a second call changes the colour instead of
  // adding another pair.
  RemoveMessageHandler(dialog->Hooks(), WM_COMMAND, &ColouredLinkCommandHook, key);
  RemoveMessageHandler(dialog->Hooks(), WM_CTLCOLORSTATIC, &ColouredLinkColourHook, key);
  AddMessageHandler(dialog->Hooks(), WM_COMMAND, &ColouredLinkCommandHook, key);
  AddMessageHandler(dialog->Hooks(), WM_CTLCOLORSTATIC, &ColouredLinkColourHook, key, INT_PTR(colour));
  InvalidateRect(control, nullptr, TRUE);
  return true;
}

LRESULT CALLBACK ColouredLinkProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  // Read before the switch, because the WM_DESTROY case undoes the subclass while the message must
  // still reach the old procedure.
  const WNDPROC previous = StoredWindowProc(control, L_COLOURED_LINK_SUBCLASS_PROPERTY);
  switch (message) {
    case WM_DESTROY:
      FreeLinkProperties(control);
      RemovePropW(control, L_LINK_THEME_COLOUR_PROPERTY);
      RestoreSubclass(control, L_COLOURED_LINK_SUBCLASS_PROPERTY);
      break;
    case WM_SETCURSOR:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      // A press is answered here: the static would report a click
      // (STN_CLICKED) at the press already, so that a press released
      // outside still clicked and a click inside counted twice.
      LRESULT answer = 0;
      if (AnswerLinkPointer(control, message, &answer)) return answer;
      break;
    }
    case WM_LBUTTONUP:
    // The press is only ended here; the message still goes on to the static.
    case WM_RBUTTONUP: ReleaseLinkPress(control); break;
    default: break;
  }
  return previous ? CallWindowProcW(previous, control, message, wParam, lParam)
                  : DefWindowProcW(control, message, wParam, lParam);
}

// Returns the new label, or null with nothing left behind. On success the state belongs to the
// control, and DragLabelProc deletes it at WM_DESTROY.
HWND MakeDragLabel(LWindow* dialog, UINT id, const wchar_t* text) {
  if (!dialog || !dialog->Window()) return nullptr;
  auto* state = new (std::nothrow) LDragLabelState{dialog, id, nullptr, false, {0, 0}, L_DRAG_LABEL_COLOUR};
  if (!state) return nullptr;
  const HWND control = AddNotifyStaticLabel(text ? text : L"", dialog, id);
  if (!control || !MakeColouredLink(dialog, id, state->colour)) {
    // DragLabelProc is not installed yet, so destroying the control does not touch the state, and
    // the delete below is the only one.
    if (control) DestroyWindow(control);
    delete state;
    return nullptr;
  }
  // The state has to be in place before the procedure is swapped, because DragLabelProc looks it
  // up for each message.
  SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  state->previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DragLabelProc)));
  return control;
}

LRESULT CALLBACK DragLabelProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  LDragLabelState* state = DragStateOf(control);
  if (!state) return DefWindowProcW(control, message, wParam, lParam);
  const WNDPROC previous = state->previous;
  switch (message) {
    case WM_DESTROY: {
      // The coloured link below frees the font, the link and the colour.
      SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      SetWindowLongPtrW(control, GWLP_USERDATA, 0);
      const INT_PTR key = reinterpret_cast<INT_PTR>(control);
      if (state->dialog) {
        RemoveMessageHandler(state->dialog->Hooks(), WM_COMMAND, &ColouredLinkCommandHook, key);
        RemoveMessageHandler(state->dialog->Hooks(), WM_CTLCOLORSTATIC, &ColouredLinkColourHook, key);
      }
      delete state;
      return CallWindowProcW(previous, control, message, wParam, lParam);
    }
    case WM_SETCURSOR:
      if (const HCURSOR cursor = DragCursor()) {
        SetCursor(cursor);
        // A non-zero answer stops further processing, which would set the link's cursor again.
        return 1;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // The static's class has CS_DBLCLKS: a quick second press arrives as a
      // double click and starts a drag like any press.
      SetCapture(control);
      state->last = ScreenPoint(control, lParam);
      // The press alone does not count as a drag; the first step that is not zero does.
      state->dragging = false;
      return 0;
    case WM_MOUSEMOVE: {
      if (GetCapture() != control) break;
      const POINT now = ScreenPoint(control, lParam);
      const int step = DragLabelStep(state->last, now);
      // With a step of 0, last stays where it is, so small movements add up until they make a
      // step.
      if (step) {
        if (!state->dragging) {
          state->dragging = true;
          NotifyDialog(state, L_DRAG_LABEL_BEGIN, 0);
        }
        state->last = now;
        NotifyDialog(state, L_DRAG_LABEL_STEP, step);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      if (GetCapture() != control) break;
      const bool dragged = state->dragging;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that case would
      // otherwise report the end a second time.
      state->dragging = false;
      ReleaseCapture();
      if (dragged) {
        NotifyDialog(state, L_DRAG_LABEL_END, 0);
      } else if (state->dialog && state->dialog->Window()) {
        SendMessageW(state->dialog->Window(), WM_COMMAND, MAKEWPARAM(state->id, 0), reinterpret_cast<LPARAM>(control));
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      // The capture taken away mid-drag (a window popping up) ends the drag.
      if (state->dragging && reinterpret_cast<HWND>(lParam) != control) {
        state->dragging = false;
        NotifyDialog(state, L_DRAG_LABEL_END, 0);
      }
      break;
    default: break;
  }
  return CallWindowProcW(previous, control, message, wParam, lParam);
}
