// Widgets for the host, dialog and layout box tests: a leaf that answers the
// focus and navigation questions as a test sets them and logs what reaches
// it, and a plain container to nest leaves in. Both log to one list, so a
// test reads the order of what happened.
#pragma once

#include <string>
#include <vector>

#include "ui/widgets/LWidget.h"
#include "ui/widgets/LWidgetContainer.h"

using KHostTestLog = std::vector<std::string>;

class KHostTestLeaf : public LWidget {
 public:
  KHostTestLeaf(LWidgetContainer* parent, int userId, const LWidgetRect& bounds, KHostTestLog* log)
      : LWidget(parent, userId, bounds),
        log_(log) {}

  void Paint(LDrawContext&) override {
    if (logPaint) Log("paint");
  }
  int HandleEvent(LWidgetEvent& event) override {
    std::string line = "event " + std::to_string(event.code);
    if (event.Kind() == L_WEVENT_KIND_KEY) line += " key " + std::to_string(event.KeyCode());
    int x = 0, y = 0;
    if (event.HasPoint() && event.GetPoint(&x, &y)) line += " at " + std::to_string(x) + "," + std::to_string(y);
    if (event.Kind() == L_WEVENT_KIND_POINT_RECORD)
      if (const LWidgetWheelRecord* wheel = event.Wheel()) line += " delta " + std::to_string(wheel->delta);
    Log(line);
    return eventAnswer;
  }
  int HandleMessage(LWidgetMessage& message) override {
    switch (message.key) {
      case L_WKEY_FOCUS_LOST: Log("lost"); return 1;
      case L_WKEY_FOCUS_GAINED: Log("gained"); return 1;
      case L_WKEY_FOCUSED_BY_KEYBOARD: Log("by keyboard"); return 1;
      case L_WKEY_GET_ACCEPTS_FOCUS: return message.PutBool(focusable && enabled && visible) ? 1 : 0;
      case L_WKEY_GET_ARROW_NAVIGABLE: return message.PutBool(arrowNavigable) ? 1 : 0;
      case L_WKEY_GET_USES_ARROWS: return message.PutBool(usesArrows) ? 1 : 0;
      case L_WKEY_GET_USES_TAB: return message.PutBool(usesTab) ? 1 : 0;
      case L_WKEY_GET_USES_ENTER: return message.PutBool(usesEnter) ? 1 : 0;
      case L_WKEY_GET_SHOWS_FOCUS_CUE: return message.PutBool(showsCue) ? 1 : 0;
      case L_WKEY_GET_ENABLED: return message.PutBool(enabled) ? 1 : 0;
      case L_WKEY_GET_TEXT:
        if (text.empty()) return 0;
        return message.PutText(text.c_str()) ? 1 : 0;
      default: return LWidget::HandleMessage(message);
    }
  }
  void Log(const std::string& what) {
    if (log_) log_->push_back(std::to_string(userId) + " " + what);
  }

  bool focusable = true;
  bool enabled = true;
  bool arrowNavigable = true;
  bool usesArrows = false;
  bool usesTab = false;
  bool usesEnter = false;
  bool showsCue = false;
  bool logPaint = false;
  int eventAnswer = 1;
  std::wstring text;

 private:
  KHostTestLog* log_;
};

class KHostTestBox : public LWidgetContainer {
 public:
  KHostTestBox(LWidgetContainer* parent, int userId, const LWidgetRect& bounds)
      : LWidgetContainer(parent, userId, bounds) {}
};

// A leaf made in the parent (registered and appended), or null.
inline KHostTestLeaf* AddHostTestLeaf(LWidgetContainer* parent, int userId, const LWidgetRect& bounds,
                                      KHostTestLog* log) {
  return CreateWidget<KHostTestLeaf>(parent, userId, bounds, log);
}
