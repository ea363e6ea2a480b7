// The vocabulary of the widget layer: the value types and set bit of
// property keys, the keys every widget, container and host share, and the
// codes of input events.
//
// A key is a value type (bits 26-31), the set bit (bit 25: the sender
// supplies a value) and a property number (bits 0-24). One property number
// may mean different things in different classes; a key means something only
// together with the class that receives it. Concrete widgets name their own
// keys beside their classes.
#pragma once

#include <cstdint>

// ---- Value types and the set bit
enum : uint32_t {
  L_WTYPE_MASK = 0xFC000000,
  L_WTYPE_NOTICE = 0x04000000,     // no value (the set bit is always on)
  L_WTYPE_TEXT = 0x08000000,       // set: zero-terminated UTF-16; get: 260-unit buffer
  L_WTYPE_INT = 0x0C000000,        // set: the integer; get: pointer to int32_t
  L_WTYPE_RECORD = 0x10000000,     // pointer to a record, size word = its size
  L_WTYPE_COLOUR = 0x14000000,     // set: pointer to a COLORREF
  L_WTYPE_BOOL = 0x18000000,       // set: low byte; get: pointer to a byte
  L_WTYPE_FLOAT_PTR = 0x1C000000,  // pointer to a float, both ways
  L_WTYPE_FLOAT = 0x20000000,      // set: the float's bits
  L_WTYPE_STRING = 0x24000000,     // set: a text copied into an LString; get: pointer to an LString
  L_WTYPE_TEXT_LIST = 0x34000000,  // set: null-terminated array of text pointers

  L_WKEY_SET = 0x02000000,
  L_WKEY_PROPERTY_MASK = 0x01FFFFFF,
};

// ---- Message status and answers
enum : uint32_t {
  L_WSTATUS_SENT = 2,
  L_WSTATUS_WRONG_TYPE = 3,
  L_WSTATUS_WRONG_SIZE = 4,
};

enum : int {
  L_WANSWER_UNKNOWN = 0,  // the widget does not know the key
  L_WANSWER_DONE = 1,
  L_WANSWER_NO_RECORD_4 = 4,  // failure codes when the value block is unusable
  L_WANSWER_NO_RECORD_5 = 5,
  L_WANSWER_NO_RECORD_6 = 6,
};

// ---- Keys of every widget (the base handler)
enum : uint32_t {
  L_WKEY_ARROW_CURSOR = 0x06000103,         // notice: the arrow cursor, applied at once
  L_WKEY_SET_ACCESSIBLE_NAME = 0x0A000101,  // text set: passed up to the host
  L_WKEY_GET_BOUNDS = 0x10000102,           // record (16) get
  L_WKEY_GET_HANDLE = 0x10000104,           // record (4) get
  L_WKEY_GET_MEASURE_BOUNDS = 0x10000109,   // record (16) get
  L_WKEY_SET_BOUNDS = 0x12000101,           // record (16) set
  L_WKEY_SET_BACK_COLOUR = 0x16000101,      // colour set, repaints
  L_WKEY_SET_SECOND_COLOUR = 0x16000104,    // colour set, no repaint
  L_WKEY_GET_VISIBLE = 0x18000101,          // boolean get
  L_WKEY_GET_HAS_TIP = 0x18000401,          // boolean get: has a tool-tip text
  L_WKEY_SET_VISIBLE = 0x1A000101,          // boolean set
};

// ---- Keys of containers
enum : uint32_t {
  L_WKEY_GET_FIRST_CHILD = 0x10000107,   // record (4) get: handle
  L_WKEY_GET_LAST_CHILD = 0x10000108,    // record (4) get: handle
  L_WKEY_GET_FOCUS_BOUNDS = 0x1000010A,  // record (16) get
  L_WKEY_TO_FOCUS = 0x1000010B,          // any: passed to the focused widget
  L_WKEY_SET_CLEARTYPE = 0x1A000403,     // boolean set
  L_WKEY_SET_ENABLED = 0x1A000405,       // boolean set: passed on to every child
};

// ---- Keys of hosts. The pointer records are pointer-sized (sizeof (void*)),
// so that they hold whole 64-bit addresses.
enum : uint32_t {
  L_WKEY_GET_WINDOW_HANDLE = 0x0C000101,  // integer get
  L_WKEY_GET_OWNER_WINDOW = 0x1000010C,   // record (pointer) get: LWindow*
  L_WKEY_GET_CUSTOM_WINDOW = 0x1000010D,  // record (pointer) get: LCustomWindowBase*
};

// ---- Keys shared by the concrete widgets, the host's focus handling and the
// container's routing
enum : uint32_t {
  L_WKEY_FOCUS_LOST = 0x06000401,           // notice
  L_WKEY_FOCUS_GAINED = 0x06000402,         // notice
  L_WKEY_FOCUSED_BY_KEYBOARD = 0x06000BD2,  // notice
  L_WKEY_GET_TIP_TEXT = 0x08000401,         // text get
  L_WKEY_GET_TEXT = 0x08000402,             // text get
  L_WKEY_SET_TEXT = 0x0A000401,             // text set
  L_WKEY_SET_TIP_TEXT = 0x0A000402,         // text set
  L_WKEY_GET_SIZE = 0x10000101,             // record (16) get: the size rectangle
  L_WKEY_GET_ACCEPTS_FOCUS = 0x18000102,    // boolean get
  L_WKEY_GET_USES_ENTER = 0x18000105,       // boolean get
  L_WKEY_GET_USES_TAB = 0x18000106,         // boolean get
  L_WKEY_GET_USES_ARROWS = 0x18000107,      // boolean get
  L_WKEY_GET_ENABLED = 0x18000403,          // boolean get
  L_WKEY_GET_ARROW_NAVIGABLE = 0x18000404,  // boolean get
  L_WKEY_GET_SHOWS_FOCUS_CUE = 0x18000405,  // boolean get
};

// ---- Input events. The code is a group (bits 14-19), a payload kind
// (bits 10-13) and a number.
enum : uint32_t {
  L_WEVENT_GROUP_MASK = 0xFC000,
  L_WEVENT_GROUP_MOUSE = 0x4000,
  L_WEVENT_GROUP_KEYBOARD = 0x8000,
  L_WEVENT_GROUP_WINDOW = 0x10000,

  L_WEVENT_KIND_MASK = 0x3C00,
  L_WEVENT_KIND_POINT = 0x400,          // x and y in the two payload words
  L_WEVENT_KIND_INTS = 0x1000,          // two integers
  L_WEVENT_KIND_NONE = 0x1400,          // no payload
  L_WEVENT_KIND_KEY = 0x1800,           // a key code in the first payload word
  L_WEVENT_KIND_POINT_RECORD = 0x1C00,  // pointer to a record that begins with x, y; size

  L_WEVENT_LEFT_DOWN = 0x4401,
  L_WEVENT_LEFT_UP = 0x4402,
  L_WEVENT_LEFT_DOUBLE = 0x4403,
  L_WEVENT_RIGHT_DOWN = 0x4404,
  L_WEVENT_RIGHT_UP = 0x4405,
  L_WEVENT_MOUSE_MOVE = 0x4406,
  L_WEVENT_MOUSE_ENTER = 0x4407,
  L_WEVENT_WHEEL = 0x5C09,             // LWidgetWheelRecord {x, y, delta}
  L_WEVENT_HWHEEL = 0x5C20,            // LWidgetWheelRecord {x, y, -delta}
  L_WEVENT_KEY_DOWN = 0x980C,          // first press: key code with modifier bits
  L_WEVENT_KEY_UP = 0x980D,            // virtual-key code
  L_WEVENT_KEY_REPEAT = 0x980E,        // unhandled first press and every repeat
  L_WEVENT_CHAR = 0x980F,              // UTF-16 unit in the low 16 bits
  L_WEVENT_HOST_RESIZED = 0x1100A,     // width, height
  L_WEVENT_MOUSE_LEFT = 0x11408,       // no payload
  L_WEVENT_HOST_LOST_FOCUS = 0x11410,  // no payload
};

// Timers of a container's timer host: show and hide the tool-tip.
enum : unsigned { L_WTIMER_SHOW_TIP = 1000, L_WTIMER_HIDE_TIP = 1001 };
