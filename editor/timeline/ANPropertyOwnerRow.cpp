#include "ANPropertyOwnerRow.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "ANTimelineRuler.h"
#include "model/ANObject.h"
#include "model/ANProperty.h"

namespace {

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  if (right <= left || bottom <= top) return;
  RECT box = {left, top, right, bottom};
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

}  // namespace

void CollectPropertyKeyList(ANProperty* property, std::vector<ANKeyBase*>* keys) {
  VisitKeyTrack(property, [&](auto& track) {
    for (auto* k = track.keys; k; k = k->next) keys->push_back(k);
  });
}

ANPropertyOwnerRow::~ANPropertyOwnerRow() { ClearPropertyRows(); }

ANPropertyRow* ANPropertyOwnerRow::AddPropertyRow(ANProperty* property, const wchar_t* caption) {
  ANPropertyRow* row = new (std::nothrow) ANPropertyRow(property, caption);
  if (!row) return nullptr;
  ANPropertyRow** tail = &properties_;
  while (*tail) tail = &(*tail)->next;
  *tail = row;
  return row;
}

void ANPropertyOwnerRow::ClearPropertyRows() {
  while (ANPropertyRow* r = properties_) {
    properties_ = r->next;
    delete r;
  }
}

int ANPropertyOwnerRow::VisiblePropertyCount() const {
  int n = 0;
  for (ANPropertyRow* r = properties_; r; r = r->next) n += r->IsHidden() ? 0 : 1;
  return n;
}

ANPropertyRow* ANPropertyOwnerRow::HitTestProperty(int x, int y) {
  if (x < CaptionWidth() - Metrics().Y(0.6) / 2 || y < 0) return nullptr;
  int n = y / BaseHeight();
  if (n < 1) return nullptr;
  for (ANPropertyRow* r = properties_; r; r = r->next) {
    if (r->IsHidden()) continue;
    if (--n == 0) return r;
  }
  return nullptr;
}

ANPropertyRow* ANPropertyOwnerRow::HitTestPropertyCaption(int x, int y) {
  const int left = Metrics().DlgX(4) * (IndentLevel() + 1);
  const int right = Metrics().X(42.5) - Metrics().X(14.5) - Metrics().DlgX(4);
  if (x < left || x >= right || y < BaseHeight()) return nullptr;
  int k = y / BaseHeight();
  for (ANPropertyRow* r = properties_; r; r = r->next) {
    if (r->IsHidden()) continue;
    if (--k == 0) return r;
  }
  return nullptr;
}

ANKeyBase* ANPropertyOwnerRow::HitTestTrackKey(ANProperty* property, int x) const {
  const int reach = Metrics().KeySize() / 2;
  ANKeyBase* hit = nullptr;
  VisitKeyTrack(property, [&](auto& track) {
    for (auto* k = track.keys; k && !hit; k = k->next)
      if (std::abs(KeyToX(k) + CaptionWidth() - x) <= reach) hit = k;
  });
  return hit;
}

ANKeyBase* ANPropertyOwnerRow::HitTestKey(int x, int y) {
  ANPropertyRow* row = HitTestProperty(x, y);
  return row ? HitTestTrackKey(row->Property(), x) : nullptr;
}

void ANPropertyOwnerRow::CollectPropertyLines(int firstLine, std::vector<std::pair<ANProperty*, int>>* lines) const {
  int line = firstLine;
  for (ANPropertyRow* r = properties_; r; r = r->next)
    if (!r->IsHidden()) lines->emplace_back(r->Property(), ++line);
}

void ANPropertyOwnerRow::PaintPropertyLines(HDC dc, int width, int y) {
  const int base = BaseHeight(), caption = CaptionWidth();
  const int left = Metrics().DlgX(4) * (IndentLevel() + 1);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  for (ANPropertyRow* r = properties_; r; r = r->next) {
    if (r->IsHidden()) continue;
    bool keyed = false;
    VisitKeyTrack(r->Property(), [&](auto& track) { keyed = track.keys != nullptr; });
    if (keyed) Fill(dc, caption, y + 1, width, y + base, RGB(90, 90, 96));
    RECT box = {left, y + 2, caption - Metrics().X(14.5), y + base};
    SetTextColor(dc, RGB(230, 230, 230));
    DrawTextW(dc, r->Caption(), -1, &box, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    const int centre = y + base / 2;
    VisitKeyTrack(r->Property(), [&](auto& track) {
      for (auto* k = track.keys; k; k = k->next) {
        const int x = KeyToX(k) + caption;
        if (x < caption || x > width) continue;
        PaintKeyMark(dc, x, centre, Metrics().KeySize(), (k->flags & AN_KEY_SELECTED) != 0);
      }
    });
    y += base;
  }
  SelectObject(dc, oldFont);
}

void ANPropertyOwnerRow::PaintContent(HDC dc, int width, int height) {
  (void)height;
  if (IsCollapsed() || ObjectLocked()) return;
  PaintPropertyLines(dc, width, BaseHeight());
}
