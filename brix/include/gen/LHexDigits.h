// Hexadecimal digits, for the parsers and escapers of texts.
#pragma once

#include <cstdint>

// The value of a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F') given as a
// code unit of any width; -1 for any other unit.
constexpr int HexDigitValue(uint32_t unit) {
  if (unit >= '0' && unit <= '9') return static_cast<int>(unit - '0');
  if (unit >= 'a' && unit <= 'f') return static_cast<int>(unit - 'a' + 10);
  if (unit >= 'A' && unit <= 'F') return static_cast<int>(unit - 'A' + 10);
  return -1;
}

// The upper-case hexadecimal digit of a value 0 to 15 (of its low four bits).
constexpr char HexDigitUpper(int value) { return "0123456789ABCDEF"[value & 15]; }
