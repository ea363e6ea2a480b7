/*
 * Combines three image toggles into the previous, add or remove, and next buttons of a property
 * line. UpdateState copies what is known about the keys around the cursor into the toggles, and
 * HitTest tells the line which button lies under the mouse.
 */
#include "ANKeyButtons.h"

ANKeyButtons::ANKeyButtons() : previous_(0, 580, 580), toggle_(0, 579, 578), next_(0, 581, 581) {
  previous_.SetTip(L"Previous key (Shift+<)");
  next_.SetTip(L"Next key (Shift+>)");
  toggle_.SetTip(L"New key");
  UpdateState(ANKeyButtonState());
}

void ANKeyButtons::Place(int x, int y, int size, int gap) {
  previous_.Place(x, y, size, size);
  toggle_.Place(x + size + gap, y, size, size);
  next_.Place(x + 2 * (size + gap), y, size, size);
}

void ANKeyButtons::SetShown(bool on) {
  previous_.SetShown(on);
  toggle_.SetShown(on);
  next_.SetShown(on);
}

void ANKeyButtons::UpdateState(const ANKeyButtonState& state) {
  state_ = state;
  toggle_.SetState(state.keyAtCursor ? 1 : 0);
  toggle_.SetTip(state.keyAtCursor ? L"Remove key" : L"New key");
  previous_.SetEnabled(state.hasPrevious);
  next_.SetEnabled(state.hasNext);
}

// Contains looks at visibility and position only, so a disabled button is still reported. A point
// in a gap gives kNone.
ANKeyButtons::Button ANKeyButtons::HitTest(int x, int y) const {
  if (previous_.Contains(x, y)) return kPrevious;
  if (toggle_.Contains(x, y)) return kToggle;
  if (next_.Contains(x, y)) return kNext;
  return kNone;
}

void ANKeyButtons::Paint(HDC dc) const {
  if (!Shown()) return;
  for (const ANImageToggle* b : {&previous_, &toggle_, &next_}) {
    const RECT& r = b->Box();
    // The black fill goes first, since the pictures cover only part of their box.
    FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
    b->Paint(dc);
  }
}
