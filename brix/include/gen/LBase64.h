// Base64 encoding with the RFC 4648 standard alphabet, as used for e-mail
// attachments, HTTP authorisation and images embedded in SVG.
#pragma once

#include "gen/LString.h"

#include <cstddef>

// Flag bit 0: no '=' padding. Flag bit 1: no line breaks (otherwise CR LF
// after every 76 characters of complete 3-byte groups, also after the last
// line when the complete groups end exactly there; never after the 2 or 3
// characters of leftover bytes).
enum : int { L_BASE64_NO_PADDING = 1, L_BASE64_NO_LINE_BREAKS = 2 };

// Characters the encoding of `length` bytes takes with these flags.
size_t Base64EncodedLength(size_t length, int flags);
// Empties the target and appends the encoding of the data. Null data or no
// bytes leave it empty. False when the text could not be allocated (the
// target is then empty).
bool Base64EncodeA(LStringA* target, const void* data, size_t length, int flags);

// Appends the encoding to the sink one character at a time (no terminator;
// the sink's Close writes it). False when the sink could not grow; the
// characters appended so far stay.
bool EncodeBase64(const void* data, size_t length, LTextSinkA* sink, int flags);
