// A stand-in host for the tests of the label, button, link, rule and edit
// widgets: the top of a tree without a window, child of the desktop root as
// a host is. It scales 6 pixels per character and 13 per line, moves the
// focus as a host does (the old widget hears "lost", the new one "gained"),
// holds the capture, and records notifications and invalidated areas. Text
// is measured by fixed-width metrics: every unit is 7 pixels wide.
#pragma once

#include <string>
#include <vector>

#include "ui/widgets/LWidget.h"
#include "ui/widgets/LWidgetContainer.h"
#include "ui/widgets/LWidgetRegistry.h"
#include "ui/widgets/LWidgetText.h"

class KWidgetFixedMetrics : public LWidgetTextMetrics {
 public:
  float RangeWidth(const LFontSpec&, const uint8_t*, const wchar_t* text, int n) override {
    return text && n > 0 ? float(7 * n) : 0.0f;
  }
  // 13 pixels a line, lines broken every `width / 7` units.
  int WrappedHeight(const LFontSpec&, const wchar_t* text, int width) override {
    const int perLine = width / 7 > 0 ? width / 7 : 1;
    int n = 0;
    while (text && text[n]) ++n;
    return 13 * ((n + perLine - 1) / perLine);
  }
};

struct KWidgetNote {
  int id;
  int code;
  bool operator==(const KWidgetNote& o) const { return id == o.id && code == o.code; }
};

class KWidgetBasicsHost : public LWidgetContainer {
 public:
  KWidgetBasicsHost() : LWidgetContainer(GetDesktopWidget(), 0, LWidgetRect{0, 0, 400, 300}) {
    handle = registry->Register(this);
    SetWidgetTextMetrics(&metrics_);
  }
  ~KWidgetBasicsHost() override {
    DeleteChildren();
    registry->Unregister(handle);
    SetWidgetTextMetrics(nullptr);
  }

  int ScaleX(float chars) override { return int(chars * 6); }
  int ScaleY(float lines) override { return int(lines * 13); }
  void InvalidateArea(const LWidgetRect& rect) override {
    if (!rect.IsEmpty()) invalidated.push_back(rect);
  }
  void InvalidateAreaUnclipped(const LWidgetRect& rect) override { InvalidateArea(rect); }
  void Invalidate() override { invalidated.push_back(Bounds()); }
  void ChildNotify(int childId, int code) override { notes.push_back({childId, code}); }
  bool SetCapture(LWidgetHandle h) override {
    if (captureActive) return false;
    captureChild = h;
    captureActive = 1;
    return true;
  }
  bool ReleaseCapture() override {
    const bool was = captureActive != 0;
    captureChild = 0;
    captureActive = 0;
    return was;
  }
  void SetFocus(LWidgetHandle h, bool take) override {
    if (LWidget* old = registry->Lookup(focus); focus && !IsNullWidget(old))
      SendWidgetMessage(L_WKEY_FOCUS_LOST, old, 0);
    focus = take ? h : 0;
    if (LWidget* now = registry->Lookup(focus); focus && !IsNullWidget(now))
      SendWidgetMessage(L_WKEY_FOCUS_GAINED, now, 0);
  }

  // Events as the host delivers them: mouse events through the routing (in
  // host coordinates), key events to the focused widget.
  int Mouse(uint32_t code, int x, int y) { return SendWidgetEvent(code, this, x, y); }
  int Key(uint32_t code, uint32_t key) {
    LWidget* target = registry->Lookup(focus);
    return SendWidgetEvent(code, target, intptr_t(key), 0);
  }
  void Clear() {
    notes.clear();
    invalidated.clear();
  }

  std::vector<KWidgetNote> notes;
  std::vector<LWidgetRect> invalidated;

 private:
  KWidgetFixedMetrics metrics_;
};
