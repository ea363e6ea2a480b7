// Widgets for the widget layer's tests: a stand-in host at the top of a tree
// (no window: it records what reaches the top) and a leaf that records what
// it receives and answers the shared keys as a test sets them. Both write to
// one log, so a test reads the order in which things happened.
#pragma once

#include "ui/widgets/LWidget.h"
#include "ui/widgets/LWidgetContainer.h"
#include "ui/widgets/LWidgetRegistry.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using KWidgetLog = std::vector<std::string>;

inline std::string KWidgetRectText(const LWidgetRect& r) {
  char text[96];
  snprintf(text, sizeof text, "%g,%g,%g,%g", r.left, r.top, r.right, r.bottom);
  return text;
}

// The top of a test tree, a child of the desktop root as a host is: it
// scales 6 pixels per character and 13 per line (a custom window without a
// dialog) and keeps capture requests as a host does.
class KTestTopWidget : public LWidgetContainer {
 public:
  explicit KTestTopWidget(const LWidgetRect& bounds) : LWidgetContainer(GetDesktopWidget(), 0, bounds) {
    handle = registry->Register(this);
  }
  ~KTestTopWidget() override {
    DeleteChildren();
    registry->Unregister(handle);
  }

  int ScaleX(float chars) override { return static_cast<int>(chars * 6); }
  int ScaleY(float lines) override { return static_cast<int>(lines * 13); }
  bool SetCapture(LWidgetHandle h) override {
    captureChild = h;
    captureActive = 1;
    return true;
  }
  bool ReleaseCapture() override {
    bool was = captureActive != 0;
    captureChild = 0;
    captureActive = 0;
    return was;
  }
};

// The stand-in host: it records invalidations (in its own coordinates, as a
// host turns them into window areas), notifications and focus requests.
class KTestWidgetHost : public KTestTopWidget {
 public:
  explicit KTestWidgetHost(KWidgetLog* log, const LWidgetRect& bounds = {0, 0, 400, 300})
      : KTestTopWidget(bounds),
        log_(log) {}

  LWidgetRect GetScreenBounds() override { return Bounds().Moved(1000, 2000); }
  void InvalidateArea(const LWidgetRect& rect) override { Log("invalidate " + KWidgetRectText(rect)); }
  void InvalidateAreaUnclipped(const LWidgetRect& rect) override { InvalidateArea(rect); }
  void Invalidate() override { Log("invalidate host"); }
  void ChildNotify(int childId, int code) override {
    Log("notify " + std::to_string(childId) + " " + std::to_string(code));
  }
  void SetFocus(LWidgetHandle h, bool take) override { focus = take ? h : 0; }
  void Relayout() override { Log("relayout"); }
  int HandleMessage(LWidgetMessage& message) override {
    if (message.key == L_WKEY_SET_ACCESSIBLE_NAME) {
      Log(std::string("name ") + Narrow(message.GetText()));
      return 1;
    }
    if (message.key == L_WKEY_GET_OWNER_WINDOW && ownerWindow) return message.PutPointer(ownerWindow) ? 1 : 6;
    return KTestTopWidget::HandleMessage(message);
  }

  void Log(const std::string& line) {
    if (log_) log_->push_back(line);
  }
  static std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; text && *text; ++text) out += static_cast<char>(*text);
    return out;
  }

  void* ownerWindow = nullptr;

 private:
  KWidgetLog* log_;
};

// A plain container that logs Relayout.
class KTestWidgetBox : public LWidgetContainer {
 public:
  KTestWidgetBox(LWidgetContainer* parent, int userId, const LWidgetRect& bounds, KWidgetLog* log)
      : LWidgetContainer(parent, userId, bounds),
        log_(log) {}
  void Relayout() override {
    if (log_) log_->push_back("relayout " + std::to_string(userId));
  }

 private:
  KWidgetLog* log_;
};

// A leaf that logs its events ("<id> <event> x,y"), the notices it receives
// and its paints, and answers enabled, accepts focus, arrow navigable, its
// text and its tool-tip text as set. `onEvent`, when set, runs inside
// HandleEvent before the answer (tests delete widgets from there).
class KTestWidget : public LWidget {
 public:
  KTestWidget(LWidgetContainer* parent, int userId, const LWidgetRect& bounds, KWidgetLog* log)
      : LWidget(parent, userId, bounds),
        log_(log) {}
  ~KTestWidget() override {
    ++destroyed;
    if (alive) *alive = false;
  }

  void Paint(LDrawContext&) override { Log("paint"); }
  int HandleEvent(LWidgetEvent& event) override {
    std::string line = EventName(event.code);
    int x = 0, y = 0;
    if (event.HasPoint() && event.GetPoint(&x, &y)) line += " " + std::to_string(x) + "," + std::to_string(y);
    if (event.Kind() == L_WEVENT_KIND_KEY) line += " key " + std::to_string(event.KeyCode());
    Log(line);
    if (onEvent) onEvent(event);
    return answer;
  }
  int HandleMessage(LWidgetMessage& message) override {
    switch (message.key) {
      case L_WKEY_ARROW_CURSOR: Log("cursor"); return 1;
      case L_WKEY_FOCUS_LOST: Log("focus lost"); return 1;
      case L_WKEY_FOCUS_GAINED: Log("focus gained"); return 1;
      case L_WKEY_GET_ENABLED: return message.PutBool(enabled) ? 1 : 0;
      case L_WKEY_SET_ENABLED:
        enabled = message.GetBool();
        Log(enabled ? "enabled" : "disabled");
        return 1;
      case L_WKEY_GET_ACCEPTS_FOCUS:
        if (!focusable) return 0;
        return message.PutBool(enabled && visible) ? 1 : 0;
      case L_WKEY_GET_ARROW_NAVIGABLE: return message.PutBool(arrowNavigable) ? 1 : 0;
      case L_WKEY_GET_TEXT:
        if (text.empty()) return 0;
        return message.PutText(text.c_str()) ? 1 : 0;
      case L_WKEY_GET_HAS_TIP: return message.PutBool(!tip.empty()) ? 1 : 0;
      case L_WKEY_GET_TIP_TEXT: return message.PutText(tip.c_str()) ? 1 : 0;
      default: return LWidget::HandleMessage(message);
    }
  }

  static const char* EventName(uint32_t code) {
    switch (code) {
      case L_WEVENT_LEFT_DOWN: return "down";
      case L_WEVENT_LEFT_UP: return "up";
      case L_WEVENT_LEFT_DOUBLE: return "double";
      case L_WEVENT_RIGHT_DOWN: return "rdown";
      case L_WEVENT_RIGHT_UP: return "rup";
      case L_WEVENT_MOUSE_MOVE: return "move";
      case L_WEVENT_MOUSE_ENTER: return "enter";
      case L_WEVENT_WHEEL: return "wheel";
      case L_WEVENT_HWHEEL: return "hwheel";
      case L_WEVENT_KEY_DOWN: return "keydown";
      case L_WEVENT_KEY_UP: return "keyup";
      case L_WEVENT_KEY_REPEAT: return "keyrepeat";
      case L_WEVENT_CHAR: return "char";
      case L_WEVENT_MOUSE_LEFT: return "leave";
      default: return "event";
    }
  }

  void Log(const std::string& what) {
    if (log_) log_->push_back(std::to_string(userId) + " " + what);
  }

  int answer = 1;
  bool enabled = true;
  bool focusable = false;
  bool arrowNavigable = false;
  std::wstring text;
  std::wstring tip;
  bool* alive = nullptr;
  std::function<void(LWidgetEvent&)> onEvent;
  inline static int destroyed = 0;

 private:
  KWidgetLog* log_;
};
