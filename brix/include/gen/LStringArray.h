// Array of owned UTF-16 strings with exact (ordinal) lookup. The table is
// always null-terminated after the last string, so it also serves as a
// null-terminated list of texts.
#pragma once

#include <cstdint>

class LStringArray {
 public:
  wchar_t** items = nullptr;  // capacity + 1 slots
  int32_t count = 0;
  int32_t capacity = 0;

  // Allocates 256 slots (capacity 255); without them the array starts with
  // no table and capacity 0 and allocates on the first Add.
  LStringArray();
  ~LStringArray();
  LStringArray(const LStringArray&) = delete;
  LStringArray& operator=(const LStringArray&) = delete;

  // Appends a copy of the text and returns it; null (nothing added) for a
  // null text or when the copy or the table growth fails. A full table grows
  // to 8 x capacity + 8 slots.
  wchar_t* Add(const wchar_t* text);
  // Frees the string at the index and moves the following ones down; an
  // index outside the array does nothing.
  void RemoveAt(int32_t index);
  // Index of the first string equal to the text, -1 when none.
  int32_t Find(const wchar_t* text) const;
  // Frees every string; the table stays.
  void Clear();
};
