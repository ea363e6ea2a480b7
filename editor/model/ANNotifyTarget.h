// What the model's editing operations tell the main window. The window
// receives each as WM_APP + 200 + code; until the main window exists, callers
// hand the operations any object that implements the interface.
#pragma once

#include <cstdint>

// An undo step is announced before the model changes; the parameter is the
// step's display name (const wchar_t*).
constexpr int AN_NOTIFY_UNDO_STEP = 5001;
// Properties were pasted onto an object (the object as parameter).
constexpr int AN_NOTIFY_PROPERTIES_PASTED = 5002;
// A property paste finished.
constexpr int AN_NOTIFY_PROPERTY_PASTE_DONE = 5006;
// Objects were inserted: the first object and their count.
constexpr int AN_NOTIFY_OBJECTS_INSERTED = 5007;

class ANNotifyTarget {
 public:
  virtual ~ANNotifyTarget() = default;
  virtual void NotifyParent(int code, const void* parameter, intptr_t count) = 0;
};
