/*
 * Gives dialog buttons an owner-drawn face, painted by a painter object or from the button's own
 * style and text. Setup has two halves: the control becomes BS_OWNERDRAW with a window procedure
 * for hot tracking and cleanup, and a WM_DRAWITEM handler goes on the dialog, which is where
 * Windows sends that message. Drop buttons add a zone at the right edge that sends a command of
 * its own, unless the system's split button can do the job. Per-button settings live in window
 * properties, which the procedures remove on WM_DESTROY.
 */
#include "ui/controls/LIconButton.h"

#include <commctrl.h>

#include "gen/LSystemInfo.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LGdiFont.h"
#include "ui/theme/LButtonPaint.h"
#include "ui/theme/LThemeApi.h"
#include "ui/theme/LThemedButton.h"
#include "ui/theme/LThemerProtocol.h"

namespace {

// BCN_DROPDOWN of split buttons.
constexpr UINT kDropDownNotification = static_cast<UINT>(-1248);

HWND ButtonItemOf(LWindow* window, UINT id) {
  return window && window->Window() ? GetDlgItem(window->Window(), static_cast<int>(id)) : nullptr;
}

// Turns the split button's notification into a plain WM_COMMAND. user[0] holds the button's ID and
// user[1] the command to send; any other notification returns 0.
INT_PTR DropDownToCommand(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  const NMHDR* header = reinterpret_cast<const NMHDR*>(params->lParam);
  if (!header || header->idFrom != static_cast<UINT_PTR>(user[0]) || header->code != kDropDownNotification) return 0;
  SendMessageW(window->Window(), WM_COMMAND, static_cast<WPARAM>(user[1]), reinterpret_cast<LPARAM>(header->hwndFrom));
  return 1;
}

}  // namespace

// Draws into a memory bitmap and copies it over in one BitBlt, so no half-drawn button shows.
// Returns 0 for items that are not its own or when the bitmap can't be made. The painter is
// borrowed through user[0] and must outlive the handler.
INT_PTR DrawIconButtonItem(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window;
  const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(params->lParam);
  auto* painter = reinterpret_cast<LIconButtonPainter*>(user[0]);
  if (!item || !painter || item->CtlType != ODT_BUTTON) return 0;
  // With an ID in user[1] just that control matches; with 0, a button matches if its user data
  // carries the mark.
  if (user[1] ? item->CtlID != static_cast<UINT>(user[1])
              : !(GetWindowLongPtrW(item->hwndItem, GWLP_USERDATA) & L_ICON_BUTTON_MARK))
    return 0;
  const int width = item->rcItem.right - item->rcItem.left;
  const int height = item->rcItem.bottom - item->rcItem.top;
  if (width <= 0 || height <= 0) return 0;
  const HDC memory = CreateCompatibleDC(item->hDC);
  if (!memory) return 0;
  const HBITMAP bitmap = CreateCompatibleBitmap(item->hDC, width, height);
  if (!bitmap) {
    DeleteDC(memory);
    return 0;
  }
  const HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  const HFONT font = CreateDialogFont(12, FW_NORMAL, FF_SWISS);
  const HGDIOBJ oldFont = font ? SelectObject(memory, font) : nullptr;
  {
    // The block ends the context's life before the DC under it is copied from and deleted.
    LDrawContext context;
    context.SetDc(memory);
    // The bitmap starts at 0,0, so the painter gets the size without the item's offset: an item
    // from 10,20 to 90,44 is drawn in 0,0,80,24.
    context.SetPaintRect(RECT{0, 0, width, height});
    context.BindGdiplus();
    painter->Draw(context, item->CtlID);
  }
  BitBlt(item->hDC, item->rcItem.left, item->rcItem.top, width, height, memory, 0, 0, SRCCOPY);
  // GDI objects must not be deleted while selected into a DC, so the old ones go back first.
  if (oldFont) SelectObject(memory, oldFont);
  if (font) DeleteObject(font);
  SelectObject(memory, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return 1;
}

bool AddDrawItemHandler(LWindow* dialog, LIconButtonPainter* painter) {
  return AddMessageHandlerData(dialog->Hooks(), WM_DRAWITEM, DrawIconButtonItem,
                               reinterpret_cast<INT_PTR>(painter)) != nullptr;
}

bool AttachDrawItemHandler(LWindow* dialog, UINT controlId, LIconButtonPainter* painter) {
  if (!AddMessageHandler(dialog->Hooks(), WM_DRAWITEM, DrawIconButtonItem, reinterpret_cast<INT_PTR>(painter),
                         INT_PTR(controlId)))
    return false;
  // The mark lets a handler without an ID match this control too. A missing control does not fail
  // the call, as the handler is registered by then.
  HWND control = ButtonItemOf(dialog, controlId);
  if (control)
    SetWindowLongPtrW(control, GWLP_USERDATA, GetWindowLongPtrW(control, GWLP_USERDATA) | L_ICON_BUTTON_MARK);
  return true;
}

// Needs no painter object: LButtonPaint takes what it needs from the draw item, and the painter is
// chosen from the style and from whether there is text.
INT_PTR OnIconButtonDraw(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window;
  const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(params->lParam);
  if (!item || item->CtlType != ODT_BUTTON || !HookIsForControl(user, item->CtlID)) return 0;
  LButtonPaint paint(*item);
  paint.Run(ChooseIconButtonPainter(paint.style, !paint.text.empty()));
  // A drop button shows its zone's arrow whatever its style.
  if (IconButtonDrawsDropArrow(paint.style) || paint.drop > 0) paint.DropArrowPainter();
  return 1;
}

// Handled messages still go on to the previous procedure, except the background erase and
// WM_DESTROY, which ThemedProcDestroy finishes.
LRESULT CALLBACK IconButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
      TrackHotButton(button, message);
      break;
    case WM_ERASEBKGND:
      // Leaves the background to the owner-draw paint; an erase before it would show as flicker.
      return 0;
    case WM_UPDATEUISTATE:
      InvalidateRect(button, nullptr, FALSE);
      break;
    case WM_DESTROY:
      TrackHotButton(button, message);
      RemovePropW(button, L_BUTTON_BORDER_FRAME_PROPERTY);
      RemovePropW(button, L_BUTTON_DISABLED_IMAGES_PROPERTY);
      RemovePropW(button, L_BUTTON_PARENT_PROPERTY);
      return ThemedProcDestroy(button, message, wParam, lParam);
    default:
      break;
  }
  return CallThemedPrevious(button, message, wParam, lParam);
}

// A press in the drop zone sends the stored command and is swallowed, so it does not also start a
// normal click. Everything else, WM_DESTROY included, continues in IconButtonProc.
LRESULT CALLBACK DropButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) {
    RECT client;
    GetClientRect(button, &client);
    // The casts to short keep negative coordinates negative.
    const int x = static_cast<short>(LOWORD(lParam));
    const int y = static_cast<short>(HIWORD(lParam));
    // In a client area 100 wide with a zone of 16, x from 84 to 99 counts as the drop zone.
    if (x >= client.right - DropZoneWidth() && x < client.right && y >= client.top && y < client.bottom) {
      const UINT command = static_cast<UINT>(reinterpret_cast<UINT_PTR>(GetPropW(button, L_BUTTON_DROP_COMMAND_PROPERTY)));
      SendMessageW(GetParent(button), WM_COMMAND, command, reinterpret_cast<LPARAM>(button));
      return 0;
    }
  } else if (message == WM_DESTROY) {
    RemovePropW(button, L_BUTTON_DROP_COMMAND_PROPERTY);
  }
  return IconButtonProc(button, message, wParam, lParam);
}

bool SubclassIconButton(LWindow* window, UINT id, WNDPROC proc) {
  const HWND button = ButtonItemOf(window, id);
  if (!button) return false;
  SetPropW(button, L_BUTTON_PARENT_PROPERTY, window);
  // An earlier themed procedure is unhooked first, so that the new one does not chain to it.
  if (GetPropW(button, L_THEMED_PROC_PROPERTY)) RestoreSubclass(button, L_THEMED_PROC_PROPERTY);
  const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
  // Button types are values in a shared bit field, so the old type is cleared first; a plain OR
  // would mix two types.
  SetWindowLongPtrW(button, GWL_STYLE, (style & ~LONG_PTR(BS_TYPEMASK)) | BS_OWNERDRAW);
  return ThemeSubclassControl(button, proc);
}

bool DlgMakeIconButton(LWindow* window, UINT id, int borderFrame, int disabledImages) {
  if (!SubclassIconButton(window, id, &IconButtonProc)) return false;
  const HWND button = ButtonItemOf(window, id);
  AddThemerHook(window, WM_DRAWITEM, &OnIconButtonDraw, id);
  // Zero leaves the property unset, for the border frame and the disabled images alike.
  if (borderFrame) SetPropW(button, L_BUTTON_BORDER_FRAME_PROPERTY, reinterpret_cast<HANDLE>(INT_PTR(borderFrame)));
  if (disabledImages)
    SetPropW(button, L_BUTTON_DISABLED_IMAGES_PROPERTY, reinterpret_cast<HANDLE>(INT_PTR(disabledImages)));
  InvalidateRect(button, nullptr, FALSE);
  return true;
}

bool DlgAttachIconButton(LWindow* window, LIconButtonPainter* painter, UINT id) {
  if (!SubclassIconButton(window, id, &IconButtonProc)) return false;
  return AttachDrawItemHandler(window, id, painter);
}

bool DlgMakeDropButton(LWindow* window) {
  const HWND button = ButtonItemOf(window, L_DROP_BUTTON_ID);
  if (!button) return false;
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(button, GWL_STYLE));
  const bool hasText = GetWindowTextLengthW(button) > 0;
  const bool imageWithText = (style & (BS_ICON | BS_BITMAP)) && hasText;
  // The system's split button needs an unthemed window, active visual styles on Vista or later,
  // and a button that does not combine an image with text. Any other case gets the owner-drawn
  // version.
  if (!window->Themed() && !imageWithText && IsWindowsVistaOrLater() && ButtonThemeApi.IsThemeActive &&
      ButtonThemeApi.IsThemeActive() == 1) {
    DWORD split = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_SPLITBUTTON;
    if ((style & BS_ICON) && !hasText) split |= BS_ICON;
    if ((style & BS_BITMAP) && !hasText) split |= BS_BITMAP;
    SetWindowLongPtrW(button, GWL_STYLE, static_cast<LONG_PTR>(split));
    // A native split button reports its arrow through WM_NOTIFY, so a hook translates that into
    // the drop command.
    AddThemerHook(window, WM_NOTIFY, &DropDownToCommand, L_DROP_BUTTON_ID, L_DROP_COMMAND);
  } else {
    SetPropW(button, L_BUTTON_DROP_COMMAND_PROPERTY, reinterpret_cast<HANDLE>(UINT_PTR(L_DROP_COMMAND)));
    SubclassIconButton(window, L_DROP_BUTTON_ID, &DropButtonProc);
    AddThemerHook(window, WM_DRAWITEM, &OnIconButtonDraw, L_DROP_BUTTON_ID);
  }
  SetDropZoneWidthOnce(window->Window());
  InvalidateRect(button, nullptr, TRUE);
  return true;
}
