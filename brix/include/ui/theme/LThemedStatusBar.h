// The dark status bar of a frame window: every part is owner-drawn
// (SBT_OWNERDRAW) and its part data is a heap text buffer of at most 260
// UTF-16 units that the status bar owns; the texts are drawn 0xCDCDCD on
// 0x303030, with thin separators between the parts.
//
// The frame installs ThemedStatusBarProc with InstallThemedStatusBar (the
// frame object goes into the status bar's user data) and adds
// DrawThemedStatusPart as its WM_DRAWITEM hook with the status bar as first
// user value; it sets texts with SetThemedStatusText.
#pragma once

#include <windows.h>

#include "ui/window/LWindow.h"

// Subclasses the status bar ("OldWndProc") with the frame object in its user
// data; false for a null window or a status bar subclassed already.
bool InstallThemedStatusBar(HWND statusBar, LWindow* frame);

// The subclass procedure. The frame's hooks see the status bar's messages
// first (an answer of 1 ends it there), except its painting messages, which
// the frame's own background hooks would paint in the dialog colour;
// without user data the answer is 0.
LRESULT CALLBACK ThemedStatusBarProc(HWND statusBar, UINT message, WPARAM wParam, LPARAM lParam);

// Copies the text (cut to 259 units; null: empty) into a new buffer, makes it
// the owner-drawn data of the part and frees the part's earlier buffer.
// False, leaving the part as it was, when out of memory or the status bar
// refuses.
bool SetThemedStatusText(HWND statusBar, int part, const wchar_t* text);

// The WM_DRAWITEM hook: user[0] is the status bar. Draws the part's text
// 0xCDCDCD, one vertically centred line, after the part's icon; answers 0 for
// any other control's drawing.
INT_PTR DrawThemedStatusPart(LWindow* window, const LMessageParams* params, INT_PTR* user);
