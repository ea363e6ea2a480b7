// Variable-width LZW as GIF uses it: codes of 3 to 12 bits packed least
// significant bit first, a clear code and an end code after the literals,
// and an optional early change of the code width (the width offset).
#pragma once

#include "gen/LResult.h"
#include "gen/LStream.h"

#include <cstddef>
#include <cstdint>

class LCancelCheck;

// For GIF with minimum code size m: initial width m + 1, clear code 2^m, end
// code 2^m + 1, width offset 0.
struct LLzwParams {
  int initialWidth = 9;
  int endCode = 257;
  int clearCode = 256;
  int widthOffset = 0;
  // Decoding ends (L_DONE) once at least this many bytes are out, so that a
  // reader that needs n bytes never holds more than n plus one string; 0
  // decodes to the end code.
  size_t outputLimit = 0;
};

constexpr int L_LZW_MAX_WIDTH = 12;
constexpr int L_LZW_DICTIONARY = 1 << L_LZW_MAX_WIDTH;

// Expands a code stream, appending the bytes through the writer. L_DONE
// leaves *consumed at the input position reached; L_FAILED means corrupt
// data (a run that does not start with a literal, a code beyond the next
// free code, parameters outside the 12-bit dictionary) or no room for the
// output. A stream cut short ends with what was decoded (L_DONE).
void LzwDecode(const LLzwParams& params, LResult* result, LCancelCheck& check, const uint8_t* input, size_t inputLength,
               LByteWriter& output, size_t* consumed);
// Compresses the data into a newly allocated block (exact length; free with
// free()). L_FAILED for empty input, unusable parameters or no memory. The
// check's progress receives the fraction of input consumed.
void LzwEncode(const LLzwParams& params, LResult* result, LCancelCheck& check, LByteBlock* output, const uint8_t* data,
               size_t length);
