// The text form of a key track: one parameter string holding the constant
// value, the track's flag word and every key with its handles, e.g.
//   value=1.500000&userdata=2&keys=1&position0=500.000000&value0=3.000000&
//   userdata0=1&prevcpposition0=0.000000&prevcpvalue0=0.000000&
//   nextcpposition0=0.000000&nextcpvalue0=0.000000
// The project file stores it for every value property; effect settings embed
// the text of each animatable parameter.
#pragma once

#include "gen/LRichText.h"
#include "gen/LString.h"
#include "model/ANKey.h"

// Writes the full key text into text (replacing it). Instantiated for
// double, int32_t, bool, ANPoint, ANColor, ANGradient, ANVertexArray and
// LRichText tracks; false when out of memory.
template <class V>
bool WriteKeyText(const ANKeyTrack<V>& track, LStringA* text);

// Replaces the track's keys from a key text. An empty text changes nothing.
// Malformed items fall back: a key without a readable position is skipped,
// numbers that do not parse are 0. Only finite numbers are read: "inf",
// "nan" and digits beyond the range do not parse. The keys are those whose
// position entry is present below the key count, in index order: gaps in the
// numbering lose nothing and a huge count costs nothing. Whatever the writer
// writes of finite values reads back as written: times in the exponent form,
// the track's unsigned flag word.
template <class V>
void ParseKeyText(const char* text, ANKeyTrack<V>* track);

// The alternate form kept beside the full text: for text tracks every
// document as RTF; for the other types only times, flags and handles (the
// values are written empty).
template <class V>
bool WriteAltKeyText(const ANKeyTrack<V>& track, LStringA* text);
// Reads the RTF form of a text track (values without the 259-unit cut).
void ParseRichKeyText(const char* text, ANKeyTrack<LRichText>* track);

// Rich-text values of text properties.
// The plain text as UTF-8 (replacing target); false when out of memory.
bool RichTextToUtf8(const LRichText& document, LStringA* target);
// Replaces the text by a UTF-8 text cut to 259 units; the styles are
// cleared, the font and colour tables kept.
void RichTextFromUtf8(const char* text, LRichText* document);
// Replaces the document by the result of parsing RTF; false on a syntax
// failure (the document then holds what was read).
bool RichTextFromRtf(const char* rtf, LRichText* document);
// Texts, font tables, colour tables and styles equal.
bool RichTextEquals(const LRichText& a, const LRichText& b);
