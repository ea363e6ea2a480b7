// What the timeline's property lines do to the project: a value typed or
// dragged on a line (a key at the current time is new or changed), the key
// button's add or remove at the cursor, and a key put at a given time for
// the storyboard. The line's owner row is the host: it knows the
// composition and the object and passes the notifications up.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "model/ANKey.h"
#include "model/ANValueTypes.h"

class ANComposition;
class ANObject;
class ANProperty;
class ANPropertyColor;
class ANPropertyGradient;
class ANPropertyNumber;
class ANPropertyParam;
class ANPropertyPoint;

class ANPropertyEditHost {
 public:
  virtual ~ANPropertyEditHost() = default;
  virtual ANComposition* EditComposition() = 0;
  virtual ANObject* EditObject() = 0;
  // A notification to the parent (5001 undo step with its name, 5002, 5003,
  // 5005, 5006).
  virtual void NotifyEdit(UINT code, WPARAM wParam, LPARAM lParam) = 0;
  // The "Enable animation?" question for a change of a static value at a
  // time other than 0: true to give the track keys. Asked at most once per
  // run; afterwards the answer is no.
  virtual bool DecideEnableAnimation() = 0;
};

// The question the timeline asks; the application installs the box (the
// timeline has none of its own). Without one the answer is no.
void SetTimelineAnimationQuestion(bool (*ask)(HWND owner));
// The process's once-per-run token, then the installed box.
bool AskTimelineEnableAnimation(HWND owner);

// "Change an object parameter": the value at object time t. With drag set
// the gesture has recorded its undo step already and the change ends with
// 5005 (re-render) instead of 5006. The gradient always records its step.
void ChangePointParameter(ANPropertyEditHost& host, bool drag, double t, const ANPoint& value,
                          ANPropertyPoint* property);
void ChangeNumberParameter(ANPropertyEditHost& host, bool drag, double t, double value, ANPropertyNumber* property);
// insideStep runs right after the undo step, before the value changes
// (the fill dialog switches the fill kind there).
void ChangeColorParameter(ANPropertyEditHost& host, bool drag, double t, const ANColor& value,
                          ANPropertyColor* property, const std::function<void()>& insideStep = nullptr);
void ChangeGradientParameter(ANPropertyEditHost& host, double t, const ANGradient& value,
                             ANPropertyGradient* property, const std::function<void()>& insideStep = nullptr);
void ChangeIntegerParameter(ANPropertyEditHost& host, bool drag, double t, int32_t value, ANPropertyParam* property);

// The frame time of a key: the start of the frame nearest to the object's
// start plus the key's time cut to whole milliseconds (the time itself when
// the rate is not positive).
int32_t KeyFrameTime(const ANKeyBase* key, int32_t objectStart, double rate);

// What the key buttons of a line show with the cursor at that time.
struct ANKeyButtonState {
  bool keyAtCursor = false;
  bool hasPrevious = false;
  bool hasNext = false;
  bool animated = false;
};
ANKeyButtonState GetKeyButtonState(ANProperty* property, int32_t objectStart, int32_t cursor, double rate);
// The frame time of the last key before the cursor's frame (the first after
// it); false when there is none.
bool FindPreviousKeyFrame(ANProperty* property, int32_t objectStart, int32_t cursor, double rate, int32_t* frame);
bool FindNextKeyFrame(ANProperty* property, int32_t objectStart, int32_t cursor, double rate, int32_t* frame);
// The key button: every key on the cursor's frame is removed ("Remove
// animation key"; the track keeps the value it had at the cursor when none
// is left), or a key with the value at the cursor is added ("Add animation
// key") and selected alone. The property becomes the current property; 5006
// ends it. False for a property without a key track.
bool ToggleKeyAtCursor(ANPropertyEditHost& host, ANProperty* property, int32_t cursor, double rate);

// The key at exactly that object time, made with the value there when none
// lies there; no undo step and no notification. Null for a property without
// a key track or when out of memory.
ANKeyBase* EnsureKeyAt(ANProperty* property, double t);
