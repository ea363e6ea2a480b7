/*
 * Does rectangle arithmetic and gives typed access to the payloads of messages and events. A
 * message has a type, a direction and a value word, which holds either the value itself or the
 * address of a block. The Get functions read it when the sender sets something; the Put functions
 * and RecordOut write through it when the sender asks for something. Check guards type, direction
 * and missing blocks and records a mismatch in status. The event functions likewise test the event
 * kind before they touch the payload.
 */
#include "ui/widgets/LWidgetMessage.h"

#include <algorithm>
#include <cstring>

#include "gen/LString.h"

// Rectangles that don't meet give an inverted result: spans 0 to 10 and 20 to 30 give left 20 and
// right 10.
LWidgetRect LWidgetRect::Intersection(const LWidgetRect& other) const {
  return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
          std::min(bottom, other.bottom)};
}

LWidgetRect LWidgetRect::Union(const LWidgetRect& other) const {
  // An empty rectangle must not count, or one at 0, 0 would stretch the union to the origin.
  if (other.IsEmpty()) return *this;
  if (IsEmpty()) return other;
  return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
          std::max(bottom, other.bottom)};
}

// ---------------------------------------------------------------------------
// Messages

bool LWidgetMessage::Check(uint32_t type, bool set) {
  // Success leaves status as it was, so an earlier failure stays visible.
  if (Type() != type || IsSet() != set) {
    status = L_WSTATUS_WRONG_TYPE;
    return false;
  }
  // A value block that is not there is as unusable as one of the wrong size.
  bool inlineValue = set && (type == L_WTYPE_INT || type == L_WTYPE_BOOL || type == L_WTYPE_FLOAT);
  // When set, an int, bool or float sits in the word itself, so zero is a valid value. A get of
  // the same types needs an address to write to, and zero is refused.
  if (!value && !inlineValue) {
    status = L_WSTATUS_WRONG_SIZE;
    return false;
  }
  return true;
}

COLORREF LWidgetMessage::GetColour() {
  // The fallback is white; status tells it apart from a white that was really sent.
  if (!Check(L_WTYPE_COLOUR, true)) return 0xFFFFFF;
  return *reinterpret_cast<const COLORREF*>(value);
}

// Returns the sender's own text, not a copy, so it is good only as long as the sender keeps it.
const wchar_t* LWidgetMessage::GetText() {
  if (!Check(L_WTYPE_TEXT, true)) return L"";
  return reinterpret_cast<const wchar_t*>(value);
}

int32_t LWidgetMessage::GetInt() {
  // Nothing is dereferenced here, so a failed check only marks status and the word is still
  // returned.
  Check(L_WTYPE_INT, true);
  return static_cast<int32_t>(value);
}

bool LWidgetMessage::GetBool() {
  Check(L_WTYPE_BOOL, true);
  // Only the low byte counts: 0x100 reads as false, 0x101 as true.
  return (value & 0xFF) != 0;
}

float LWidgetMessage::GetFloat() {
  // A float arrives either as bits in the word or through a pointer. The inline form is tried
  // first without Check, so it doesn't mark status as a mismatch of the pointer form.
  if (Type() == L_WTYPE_FLOAT && IsSet()) {
    uint32_t bits = static_cast<uint32_t>(value);
    float f;
    // Copies the bits without converting the number: 0x3F800000 becomes 1.0, where a cast would
    // give 1065353216.0.
    memcpy(&f, &bits, sizeof f);
    return f;
  }
  if (!Check(L_WTYPE_FLOAT_PTR, true)) return 0.0f;
  return *reinterpret_cast<const float*>(value);
}

bool LWidgetMessage::GetString(LString* out) {
  // A null out fails without touching status.
  if (!Check(L_WTYPE_STRING, true) || !out) return false;
  return out->Assign(reinterpret_cast<const wchar_t*>(value));
}

const wchar_t* const* LWidgetMessage::GetTextList() {
  if (!Check(L_WTYPE_TEXT_LIST, true)) return nullptr;
  return reinterpret_cast<const wchar_t* const*>(value);
}

const void* LWidgetMessage::GetRecord(uint32_t recordSize) {
  if (!Check(L_WTYPE_RECORD, true)) return nullptr;
  // The size must match exactly, so sender and receiver have to agree on the record's layout.
  if (size != recordSize) {
    status = L_WSTATUS_WRONG_SIZE;
    return nullptr;
  }
  return reinterpret_cast<const void*>(value);
}

bool LWidgetMessage::PutText(const wchar_t* text) {
  if (!Check(L_WTYPE_TEXT, false)) return false;
  // The sender's buffer must have room for 260 wide characters. Null text is written as an empty
  // string.
  CopyStringBoundedW(text ? text : L"", reinterpret_cast<wchar_t*>(value), 260);
  return true;
}

bool LWidgetMessage::PutInt(int32_t v) {
  if (!Check(L_WTYPE_INT, false)) return false;
  *reinterpret_cast<int32_t*>(value) = v;
  return true;
}

bool LWidgetMessage::PutBool(bool v) {
  if (!Check(L_WTYPE_BOOL, false)) return false;
  *reinterpret_cast<uint8_t*>(value) = v ? 1 : 0;
  return true;
}

bool LWidgetMessage::PutFloat(float v) {
  // Only the pointer form of a float can be answered; a get with the inline type fails as a wrong
  // type.
  if (!Check(L_WTYPE_FLOAT_PTR, false)) return false;
  *reinterpret_cast<float*>(value) = v;
  return true;
}

bool LWidgetMessage::PutString(const wchar_t* text) {
  if (!Check(L_WTYPE_STRING, false)) return false;
  // False can also mean that the assignment itself failed, in which case Check has left status
  // alone.
  return reinterpret_cast<LString*>(value)->Assign(text ? text : L"");
}

// Gives the sender's block to be filled in place, or null when nothing may be written. PutRect,
// PutHandle and PutPointer go through it, so their sizes are checked here.
void* LWidgetMessage::RecordOut(uint32_t recordSize) {
  if (!Check(L_WTYPE_RECORD, false)) return nullptr;
  if (size != recordSize) {
    status = L_WSTATUS_WRONG_SIZE;
    return nullptr;
  }
  return reinterpret_cast<void*>(value);
}

bool LWidgetMessage::PutRect(const LWidgetRect& rect) {
  void* out = RecordOut(sizeof(LWidgetRect));
  if (!out) return false;
  memcpy(out, &rect, sizeof rect);
  return true;
}

bool LWidgetMessage::PutHandle(LWidgetHandle handle) {
  void* out = RecordOut(sizeof(LWidgetHandle));
  if (!out) return false;
  memcpy(out, &handle, sizeof handle);
  return true;
}

bool LWidgetMessage::PutPointer(const void* pointer) {
  void* out = RecordOut(sizeof(void*));
  if (!out) return false;
  memcpy(out, &pointer, sizeof pointer);
  return true;
}

// ---------------------------------------------------------------------------
// Events

namespace {

// The x, y at the head of a point record, or null when the event carries none.
int32_t* EventPointRecord(const LWidgetEvent& event) {
  if (event.Kind() != L_WEVENT_KIND_POINT_RECORD) return nullptr;
  // Needs at least 8 bytes, the two 32-bit coordinates; longer records pass because the point
  // comes first.
  if (!event.payload1 || event.payload2 < static_cast<intptr_t>(2 * sizeof(int32_t))) return nullptr;
  return reinterpret_cast<int32_t*>(event.payload1);
}

}  // namespace

// Either output may be null. On failure the point is 0, 0 and status records the wrong type.
bool LWidgetEvent::GetPoint(int* x, int* y) {
  int px = 0, py = 0;
  bool ok = true;
  if (Kind() == L_WEVENT_KIND_POINT) {
    // The cast to a signed 32-bit number keeps negative coordinates negative.
    px = static_cast<int32_t>(payload1);
    py = static_cast<int32_t>(payload2);
  } else if (int32_t* record = EventPointRecord(*this)) {
    px = record[0];
    py = record[1];
  } else {
    status = L_WSTATUS_WRONG_TYPE;
    ok = false;
  }
  if (x) *x = px;
  if (y) *y = py;
  return ok;
}

bool LWidgetEvent::MovePoint(int dx, int dy) {
  if (Kind() == L_WEVENT_KIND_POINT) {
    payload1 = static_cast<int32_t>(payload1) + dx;
    payload2 = static_cast<int32_t>(payload2) + dy;
    return true;
  }
  // A record is changed in place, so whoever owns it sees the moved point too.
  if (int32_t* record = EventPointRecord(*this)) {
    record[0] += dx;
    record[1] += dy;
    return true;
  }
  status = L_WSTATUS_WRONG_TYPE;
  return false;
}

uint32_t LWidgetEvent::KeyCode() {
  if (Kind() != L_WEVENT_KIND_KEY) {
    status = L_WSTATUS_WRONG_TYPE;
    return 0;
  }
  return static_cast<uint32_t>(payload1);
}

LWidgetWheelRecord* LWidgetEvent::Wheel() {
  // Unlike a plain point, a wheel record must have its exact size, because the caller gets access
  // to all its fields.
  if (Kind() != L_WEVENT_KIND_POINT_RECORD || !payload1 ||
      payload2 != static_cast<intptr_t>(sizeof(LWidgetWheelRecord))) {
    status = L_WSTATUS_WRONG_TYPE;
    return nullptr;
  }
  return reinterpret_cast<LWidgetWheelRecord*>(payload1);
}
