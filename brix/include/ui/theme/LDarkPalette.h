// The colours of the dark look, shared by every themed control (COLORREF,
// 0x00BBGGRR).
#pragma once

#include <windows.h>

constexpr COLORREF L_DARK_BACKGROUND = 0x4B4B4B;     // dialogs, behind texts and check boxes, disabled overlay
constexpr COLORREF L_DARK_FIELD = 0x303030;          // edits, lists, combo fields; text shadow; captions
constexpr COLORREF L_DARK_LINE = 0x202020;           // control frames, upper etched line
constexpr COLORREF L_DARK_LIGHT_LINE = 0x646464;     // outer group frame, lower etched line, thumbs
constexpr COLORREF L_DARK_TRACK = 0x404040;          // scroll tracks, hot combo fields, disabled buttons
constexpr COLORREF L_DARK_HOT_FRAME = 0x5C5C5C;      // hot frames, header gradient top
constexpr COLORREF L_DARK_ACCENT_GREY = 0x7D7D7D;    // header frames, accentuated selection
constexpr COLORREF L_DARK_TEXT = 0xFFFFFF;           // text
constexpr COLORREF L_DARK_SECONDARY_TEXT = 0xCDCDCD; // captions of groups, status text, drop arrows
constexpr COLORREF L_DARK_DISABLED_TEXT = 0xA0A0A0;  // disabled text, cue prompts
constexpr COLORREF L_DARK_LINK_TEXT = 0xC88C6E;      // clickable labels
constexpr COLORREF L_DARK_OK_FACE = 0xCB7043;        // the OK button
constexpr COLORREF L_DARK_ACCENT = 0xEE8A56;         // hot OK button, trackbar fill and thumb
constexpr COLORREF L_DARK_OK_PRESSED = 0xC26334;     // pressed OK button
constexpr COLORREF L_DARK_HOT_TAB = 0x965A3C;        // hot tab
// Alpha (of 255) of the background laid over a disabled control.
constexpr BYTE L_DARK_DISABLED_ALPHA = 150;
