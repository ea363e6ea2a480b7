// The in-house printf-style formatter and the text escapers.
//
// Grammar: between '%' and the conversion letter the flags '-', '+', ' ',
// '#' and '0', a width, '.' and a precision, and the length letters 'l', 'L'
// and 'I' are collected. The numeric conversions take the flags as C does
// ('-' pads on the right, '0' with zeros after the sign or 0x unless '-' is
// given or an integer has a precision, '+' and ' ' sign signed numbers, '#'
// gives 0x / 0X, a leading octal 0 or a kept decimal point); infinities and
// NaNs are padded with spaces. '*' is not part of the grammar: it becomes
// the conversion letter, writes nothing, and the rest of the conversion is
// copied as text.
//   %%            a percent sign
//   %s            text pointer, appended as is (UTF-16 in the wide
//                 formatters, bytes in the 8-bit ones, also when written %ls)
//   %H %J %U      text pointer, appended HTML-escaped, JSON-escaped or
//                 URL-encoded (the wide %U encodes the UTF-8 bytes of the
//                 text, the 8-bit %U the bytes as they are)
//   %e %f %g      double
//   %d %i %u %x %X %o   int; long long with ll or I64, a pointer-sized
//                 integer with a bare I
//   %c            int, appended as one unit
//   %p            pointer
// A null text pointer appends nothing; the text conversions and %c take no
// width or flags. One numeric conversion gives at most 259 characters: widths
// and precisions count up to 259 (their flags kept), a %f whose text would be
// longer is written as %.16e, other overlong conversions are cut. Any other
// conversion letter takes one int-sized argument and writes nothing (%n writes
// nothing either). A null format produces nothing.
#pragma once

#include "gen/LString.h"

#include <cstdarg>
#include <cstdint>

// Formatting cores. The sink forms return the string's length afterwards (the
// caller closes the sink), the buffer forms the count.
int FormatIntoLString(LTextSink* sink, const wchar_t* format, va_list args);
int FormatIntoLStringA(LTextSinkA* sink, const char* format, va_list args);
int FormatIntoBufferW(LFixedText* out, const wchar_t* format, va_list args);
int FormatIntoBufferA(LFixedTextA* out, const char* format, va_list args);

// Into a caller's buffer of 260 (or n) units, cut and terminated; return the
// units written.
int FormatTextW260(wchar_t* dst, const wchar_t* format, ...);
int FormatTextW(wchar_t* dst, int n, const wchar_t* format, ...);
int FormatTextA260(char* dst, const char* format, ...);
// Into a buffer of count units, cut to fit and terminated; a count below 1
// writes nothing. Return the units written.
int FormatStringW(int count, wchar_t* destination, const wchar_t* format, ...);
int FormatStringA(int count, char* destination, const char* format, ...);

// Escapers and encoders: a null text appends nothing. Names without A take
// UTF-16 text, names with A bytes; Fixed names write into fixed buffers.
void AppendText(LTextSink* sink, const wchar_t* text);
void AppendTextA(LTextSinkA* sink, const char* text);
void AppendTextFixed(LFixedText* out, const wchar_t* text);
void AppendTextFixedA(LFixedTextA* out, const char* text);

// " & ' < > become entities; one line break (CR, LF, CR LF or LF CR) "<br>",
// two "<p>", n > 2 breaks n - 2 times "<br>" then "<p>".
void AppendHtmlEscaped(LTextSink* sink, const wchar_t* text);
void AppendHtmlEscapedA(LTextSinkA* sink, const char* text);
void AppendHtmlEscapedFixed(LFixedText* out, const wchar_t* text);
void AppendHtmlEscapedFixedA(LFixedTextA* out, const char* text);

// JSON string content without the quotes.
void AppendJsonEscaped(LTextSink* sink, const wchar_t* text);
void AppendJsonEscapedA(LTextSinkA* sink, const char* text);
void AppendJsonEscapedFixed(LFixedText* out, const wchar_t* text);
void AppendJsonEscapedFixedA(LFixedTextA* out, const char* text);

// URL encoding: A-Z a-z 0-9 ! - . _ ~ as they are, every other byte %XX.
// UTF-16 text is encoded as its UTF-8 bytes; a surrogate is converted with
// the unit after it, a surrogate that ends the text is dropped.
void AppendUrlEncoded(LTextSink* sink, const wchar_t* text);
void AppendUrlEncodedA(LTextSinkA* sink, const char* text);
void AppendUrlEncodedA(LTextSinkA* sink, const wchar_t* text);
void AppendUrlEncodedFixed(LFixedText* out, const wchar_t* text);
void AppendUrlEncodedFixedA(LFixedTextA* out, const char* text);
void AppendUrlEncodedByte(LTextSink* sink, uint8_t byte);
void AppendUrlEncodedByteA(LTextSinkA* sink, uint8_t byte);
void AppendUrlEncodedByteFixed(LFixedText* out, uint8_t byte);
void AppendUrlEncodedByteFixedA(LFixedTextA* out, uint8_t byte);

// Numbers of key and parameter texts: "%f" into the string, and back (0.0
// and false when the text holds no number). The decimal point is always '.',
// whatever locale the C runtime has been set to.
void FormatDoubleA(double value, LStringA* target);
bool ParseDoubleA(const char* text, double* value);
// One decimal number after leading blanks ([sign] digits [. digits]
// [exponent]); the end of the number, or null (value 0) when none is there.
const char* ParseDoublePrefixA(const char* text, double* value);
// Up to n numbers separated by blanks into values; the count read (the
// value at the first failure is 0, later ones are left alone).
int ParseDoublesA(const char* text, double* values, int n);

// URL decoding: '+' is a space, %XX a byte (a character that is not a
// hexadecimal digit counts as 0), a decoded 0 byte is dropped, a '%' with
// fewer than two characters left ends the decoding. The UTF-16 decoders read
// decoded bytes from 0x80 up as UTF-8. All return the input units consumed.
int UrlDecodeFixedA(const char* text, LFixedTextA* out);
int UrlDecodeA260(char* dst, const char* text);
int UrlDecodeFixedW(const wchar_t* text, LFixedText* out);
int UrlDecodeW260(wchar_t* dst, const wchar_t* text);

// AppendUrlEncodedFixedA into a 260-byte buffer, terminated; returns dst.
char* UrlEncodeA260(char* dst, const char* text);
