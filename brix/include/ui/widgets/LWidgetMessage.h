// The records of the widget layer: handles, float rectangles, the property
// message every widget answers and the input event containers route.
//
// The value and payload words are pointer-sized, so a pointer travels whole
// in a 64-bit program; integers, booleans and float bits sit in their low
// 32 bits.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/widgets/LWidgetKeys.h"

class LString;

// A registry handle: the slot index in the low 20 bits and the slot's
// generation in the high 12. A slot's generation changes whenever its widget
// goes, so a handle kept past its widget never names the slot's next widget.
// Handle 0 is the null widget. Stored in 4-byte records.
using LWidgetHandle = uint32_t;

enum : uint32_t {
  L_WHANDLE_INDEX_BITS = 20,
  L_WHANDLE_INDEX_MASK = (1u << 20) - 1,
  L_WHANDLE_GENERATION_LIMIT = 1u << 12,
};

inline uint32_t WidgetHandleIndex(LWidgetHandle handle) { return handle & L_WHANDLE_INDEX_MASK; }
inline uint32_t WidgetHandleGeneration(LWidgetHandle handle) { return handle >> L_WHANDLE_INDEX_BITS; }
inline LWidgetHandle MakeWidgetHandle(uint32_t index, uint32_t generation) {
  return (generation << L_WHANDLE_INDEX_BITS) | (index & L_WHANDLE_INDEX_MASK);
}

// Left, top, right, bottom in pixels (16 bytes in records).
struct LWidgetRect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  float Width() const { return right - left; }
  float Height() const { return bottom - top; }
  // No area: right <= left or bottom <= top.
  bool IsEmpty() const { return right <= left || bottom <= top; }
  // Closed on all four sides.
  bool Contains(float x, float y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  // Closed: rectangles that share only an edge meet.
  bool Meets(const LWidgetRect& other) const {
    return left <= other.right && other.left <= right && top <= other.bottom && other.top <= bottom;
  }
  void Move(float dx, float dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  LWidgetRect Moved(float dx, float dy) const {
    LWidgetRect r = *this;
    r.Move(dx, dy);
    return r;
  }
  LWidgetRect Intersection(const LWidgetRect& other) const;
  // The smallest rectangle holding both; an empty side is ignored.
  LWidgetRect Union(const LWidgetRect& other) const;
  bool operator==(const LWidgetRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const LWidgetRect& o) const { return !(*this == o); }
};
static_assert(sizeof(LWidgetRect) == 16, "rectangle records are 16 bytes");

// The record of the wheel events: position in client coordinates and the
// delta as WM_MOUSEWHEEL gives it (negated for the horizontal wheel).
struct LWidgetWheelRecord {
  int32_t x;
  int32_t y;
  int32_t delta;
};
static_assert(sizeof(LWidgetWheelRecord) == 12, "wheel records are 12 bytes");

// A property message: key, value word, size of the record the value points
// to (0 for other types), status (2 when sent). The size word is
// pointer-sized too: a few keys carry a pointer in it (the list's row keys).
// Handlers use the typed accessors below; each checks the key's type and set
// bit (status 3 on a mismatch) and, for records, the size (status 4), and
// never applies a value that fails the check.
struct LWidgetMessage {
  uint32_t key = 0;
  intptr_t value = 0;
  uintptr_t size = 0;
  uint32_t status = L_WSTATUS_SENT;

  LWidgetMessage() = default;
  LWidgetMessage(uint32_t key, intptr_t value, uintptr_t size = 0) : key(key), value(value), size(size) {}

  uint32_t Type() const { return key & L_WTYPE_MASK; }
  bool IsSet() const { return (key & L_WKEY_SET) != 0; }
  uint32_t Property() const { return key & L_WKEY_PROPERTY_MASK; }

  // ---- Sets: read the value the sender supplies.
  // Colour; white 0xFFFFFF on a mismatch or a null pointer.
  COLORREF GetColour();
  // Text; the empty text on a mismatch or a null pointer.
  const wchar_t* GetText();
  // Integer; the value word unchanged on a mismatch.
  int32_t GetInt();
  // Boolean (low byte); the value word's low byte on a mismatch.
  bool GetBool();
  // Float, inline bits or by pointer; 0 on a mismatch or a null pointer.
  float GetFloat();
  // String: copies the text into *out; false (out untouched) on a mismatch.
  bool GetString(LString* out);
  // Text list: the null-terminated array; null on a mismatch.
  const wchar_t* const* GetTextList();
  // Record of the size given: the pointer, or null on a type mismatch
  // (status 3), a size mismatch (status 4) or a null pointer.
  const void* GetRecord(uint32_t recordSize);
  const LWidgetRect* GetRect() { return static_cast<const LWidgetRect*>(GetRecord(sizeof(LWidgetRect))); }

  // ---- Gets: write the answer where the value word points. False, writing
  // nothing, on a mismatch or a null pointer.
  // At most 259 units and a terminator into the 260-unit buffer.
  bool PutText(const wchar_t* text);
  bool PutInt(int32_t v);
  bool PutBool(bool v);
  bool PutFloat(float v);
  bool PutString(const wchar_t* text);
  // The record to fill: null on a type or size mismatch (status 3 or 4) or
  // a null pointer.
  void* RecordOut(uint32_t recordSize);
  bool PutRect(const LWidgetRect& rect);
  bool PutHandle(LWidgetHandle handle);
  bool PutPointer(const void* pointer);

 private:
  bool Check(uint32_t type, bool set);
};

// An input event: code, two payload words, status (2 when sent, 3 when a
// payload accessor meets the wrong kind).
struct LWidgetEvent {
  uint32_t code = 0;
  intptr_t payload1 = 0;
  intptr_t payload2 = 0;
  uint32_t status = L_WSTATUS_SENT;

  LWidgetEvent() = default;
  LWidgetEvent(uint32_t code, intptr_t payload1 = 0, intptr_t payload2 = 0)
      : code(code),
        payload1(payload1),
        payload2(payload2) {}

  uint32_t Group() const { return code & L_WEVENT_GROUP_MASK; }
  uint32_t Kind() const { return code & L_WEVENT_KIND_MASK; }
  bool HasPoint() const { return Kind() == L_WEVENT_KIND_POINT || Kind() == L_WEVENT_KIND_POINT_RECORD; }

  // The point of either point kind; false (x, y set to 0, status 3) for
  // another kind or a record too small to hold one.
  bool GetPoint(int* x, int* y);
  // Moves the point by (dx, dy) in place (in the record for the record
  // kind); false for another kind.
  bool MovePoint(int dx, int dy);
  // The key code with modifier bits; 0 and status 3 for another kind.
  uint32_t KeyCode();
  // The wheel record; null and status 3 for another kind or size.
  LWidgetWheelRecord* Wheel();
};
