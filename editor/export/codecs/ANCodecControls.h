// The list helpers the codec settings dialogs share (by control id).
#pragma once

#include <windows.h>

#include <cstdint>

#include "media/LVideoOutputSettings.h"

class LWindow;

// Empties the list, then adds the texts of a null-terminated array.
void CodecFillTexts(LWindow* window, int id, const wchar_t* const* texts);
int CodecAddItem(LWindow* window, int id, const wchar_t* text, LPARAM data);
// Selects the first item with the data, else the fallback index (-1: none);
// answers the index selected.
int CodecSelectData(LWindow* window, int id, LPARAM data, int fallback);
// The data of the selected item, or the fallback when none is selected.
LPARAM CodecSelectedData(LWindow* window, int id, LPARAM fallback);
// The control's text (an editable list's edit), at most 259 units.
void CodecItemText(LWindow* window, int id, wchar_t* text260);
// Selects the item with exactly the text; when none, an editable list shows
// the text in its edit. Answers the index (-1 when not listed).
int CodecShowText(LWindow* window, int id, const wchar_t* text);
// A quality-or-bit-rate list: the five quality names, then "%d kbps" for
// each rate of the zero-terminated array (each item carries its number; the
// names carry -1 - index).
void CodecFillQualityList(LWindow* window, int id, const int32_t* rates);
// Selects entry 4 - index when the group uses the scale, else the stored
// rate (appended as "%d kbps" when not listed).
void CodecShowQuality(LWindow* window, int id, const LQualityGroup& group);
// An editable list whose edit holds a plain number gets " kbps" appended.
void CodecAppendKbps(LWindow* window, int id);
// The three texts of a lossless list.
void CodecFillLosslessList(LWindow* window, int id);
// An editable list of numbers and the stored one selected or typed.
void CodecFillNumbers(LWindow* window, int id, const int32_t* numbers, int32_t shown);
// The MPEG audio bit rates 32 to 384 (MPEG and DVD dialogs), the stored one
// selected, else 128.
void FillMpegAudioRates(LWindow* window, int id, int32_t stored);
