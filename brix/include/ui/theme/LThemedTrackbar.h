// Custom-drawn trackbars of the dark look.
//
// ThemeTrackbar keeps the trackbar's own behaviour and draws its channel and
// thumb from the custom-draw notifications it sends to its window. Two looks
// exist, chosen by the feature switch "K02a": the new look (a rounded
// 0x303030 channel filled with the accent colour up to the thumb, a round
// white thumb with an accent centre) and the classic look (a bevelled
// gradient channel and a thumb picture). "K02a" or "OQBd" also makes a click
// on the channel of a horizontal trackbar move the thumb straight under the
// mouse instead of by a page.
//
// The switches are asked through SVarIsOn (product/SVarTest.h).
#pragma once

#include <windows.h>

class LWindow;

// In a dark window: clears TBS_FIXEDLENGTH, adds the custom-draw and colour
// hooks, the click-to-position hook when "OQBd" or "K02a" is on and, in the
// new look, a subclass that repaints the filled part when the position is
// set. False when the window is not dark or there is no such control.
bool ThemeTrackbar(LWindow* window, UINT id);

// The "K02a" and "OQBd" switches, each asked once and kept.
bool UseNewTrackbarStyle();
bool UseTrackbarClickToPosition();

// Forgets the answers kept so far, so the switches are asked again (tests).
void ForgetTrackbarSwitches();

// The position a click at cursorX (screen) on a horizontal channel that
// spans channelLeft..channelRight (screen) selects: the thumb centre's
// travel runs from channelLeft + thumbWidth / 2 to channelRight -
// thumbWidth / 2; the fraction of it at the cursor, truncated toward zero,
// clamped to minimum..maximum. A channel no wider than the thumb gives the
// end nearer the cursor.
int TrackbarClickPosition(int cursorX, int channelLeft, int channelRight, int thumbWidth, int minimum, int maximum);
