// Operations on top-level windows by handle: icons, position and size,
// redraw, foreground and topmost, plus two small utilities.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LGeometry.h"

class LWindow;

// The big and small icons from one icon resource of the program.
void SetWindowIcons(int iconId, LWindow* window);
// Screen position and size of the window rectangle; false without a window.
bool GetWindowPos(LWindow* window, int* left, int* top);
bool GetWindowSize(HWND window, int* width, int* height);
// Redraws the window, its frame and all children now.
void RedrawWindowFull(HWND window);
void ShowWindowFlag(LWindow* window, bool show);
// The chain of parents from the handle reaches the object's window.
bool IsDescendantOf(HWND window, LWindow* ancestor);
void RemoveContextHelpButton(LWindow* window);
void RemoveSystemMenu(HWND window);
// Lets a background process take the foreground (an Alt press around
// SetForegroundWindow).
void ForceForegroundWindow(HWND window);
// Topmost without moving or sizing; the second without activating.
void MakeTopmost(HWND window);
void MakeTopmostNoActivate(HWND window);
// The performance counter in milliseconds at the frequency; the second
// converts a counter value (no overflow for long uptimes).
uint64_t QueryCounterMilliseconds(uint64_t frequency);
uint64_t CounterMilliseconds(uint64_t counter, uint64_t frequency);

// The corners (left, top), (left, bottom), (right, bottom), (right, top) of
// a rectangle: the outline of an object.
void RectToCorners(const LRectD& rect, LPointD corners[4]);
