// The three small buttons in front of a property line's caption: go to the
// previous key, add or remove the key at the cursor, go to the next key.
// Like the rows' other toggles they are drawn by the row and hit-tested in
// its pixels; the line runs their commands.
#pragma once

#include <windows.h>

#include "ANImageToggle.h"
#include "ANPropertyEdits.h"

class ANKeyButtons {
 public:
  enum Button { kNone = -1, kPrevious = 0, kToggle = 1, kNext = 2 };

  ANKeyButtons();

  // The panel at (x, y): three buttons of size s with gaps of g.
  void Place(int x, int y, int size, int gap);
  void SetShown(bool on);
  bool Shown() const { return toggle_.Shown(); }
  // The buttons follow the state: the key button on with the tip "Remove
  // key" when a key lies at the cursor, else off with "New key"; the
  // navigation buttons enabled when there is a key before (after) it.
  void UpdateState(const ANKeyButtonState& state);
  const ANKeyButtonState& State() const { return state_; }
  Button HitTest(int x, int y) const;
  const ANImageToggle& At(Button b) const { return b == kPrevious ? previous_ : b == kNext ? next_ : toggle_; }
  void Paint(HDC dc) const;

 private:
  ANImageToggle previous_, toggle_, next_;
  ANKeyButtonState state_;
};
