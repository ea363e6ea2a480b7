// Direct registry access for the keys that are not settings sections (those
// go through the settings store, gen/LSettings.h). Text values are REG_SZ;
// the fixed-buffer readers take at most 520 bytes (259 units and the
// terminator) and give the caller's default for anything longer.
#pragma once

#include <windows.h>

class LString;

// Reads a text value into 260 units. When the key cannot be opened or the
// value cannot be read whole, copies the default (null counts as "") and
// answers false.
bool RegReadString(HKEY root, const wchar_t* key, const wchar_t* value, const wchar_t* defaultText,
                   wchar_t* text260);
// The same on a key opened for query.
bool RegReadStringValue(HKEY key, const wchar_t* value, const wchar_t* defaultText, wchar_t* text260);
// A text value of any length (the string grows until the value fits); an
// empty string and false when the key or value is missing. The first form
// reads the current user's hive.
bool RegReadLongString(const wchar_t* key, const wchar_t* value, LString* text);
bool RegReadLongString(HKEY root, const wchar_t* key, const wchar_t* value, LString* text);
// RegReadString of the current user's "Software\Microsoft\<keyName>".
bool ReadMicrosoftKeyString(const wchar_t* keyName, const wchar_t* value, const wchar_t* defaultText,
                            wchar_t* text260);
// Creates or opens the key and writes the text as REG_SZ with its
// terminator; true when the value was written.
bool RegWriteString(HKEY root, const wchar_t* key, const wchar_t* value, const wchar_t* text);
bool RegKeyExists(HKEY root, const wchar_t* key);
// True when the opened key has subkeys; the key is closed by the call.
bool RegKeyHasSubkeys(HKEY key);
// Deletes the value; when there is no such value, deletes "_" + value (the
// encrypted twin of a setting) instead. True when something was deleted.
bool RegDeleteValueOrAlt(HKEY root, const wchar_t* key, const wchar_t* value);
// Deletes the key with all its subkeys; nothing for an empty key name.
bool RegDeleteKeyTree(HKEY root, const wchar_t* key);
// out = a + b + c (null parts count as ""), cut to 259 units and terminated.
void JoinTexts260(wchar_t* out260, const wchar_t* a, const wchar_t* b, const wchar_t* c = nullptr);
// True when the value exists, whatever its type or length.
bool RegValueExists(HKEY root, const wchar_t* key, const wchar_t* value);
