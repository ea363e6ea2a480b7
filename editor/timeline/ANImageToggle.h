// The small two-picture button of the timeline's rows: the expand arrow,
// the eye, speaker, solo, lock and parent buttons and the groups' eyes. It
// is drawn by the row that holds it and hit-tested in the row's pixels; a
// press on an enabled toggle flips its state and the row runs its command.
#pragma once

#include <windows.h>

#include <cstdint>

class ANImageToggle {
 public:
  ANImageToggle(UINT command, int imageOn, int imageOff) : command_(command), imageOn_(imageOn), imageOff_(imageOff) {}

  void Place(int x, int y, int width, int height) { box_ = {x, y, x + width, y + height}; }
  const RECT& Box() const { return box_; }
  bool Contains(int x, int y) const {
    return shown_ && x >= box_.left && x < box_.right && y >= box_.top && y < box_.bottom;
  }
  // Flips the state when enabled and shown; true when it did.
  bool Press() {
    if (!enabled_ || !shown_) return false;
    state_ = state_ ? 0 : 1;
    return true;
  }

  UINT Command() const { return command_; }
  // A command sent when a press on the toggle is followed by a move (0:
  // none); the press then acts on release.
  UINT DragCommand() const { return dragCommand_; }
  void SetDragCommand(UINT command) { dragCommand_ = command; }
  int State() const { return state_; }
  void SetState(int state) { state_ = state ? 1 : 0; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }
  bool Shown() const { return shown_; }
  void SetShown(bool on) { shown_ = on; }
  bool Hovered() const { return hovered_; }
  void SetHovered(bool on) { hovered_ = on; }
  void SetImages(int imageOn, int imageOff) {
    imageOn_ = imageOn;
    imageOff_ = imageOff;
  }
  int Image() const { return state_ ? imageOn_ : imageOff_; }
  const wchar_t* Tip() const { return tip_; }
  void SetTip(const wchar_t* tip) { tip_ = tip ? tip : L""; }

  // The picture of the current state in the box: full strength while
  // hovered, 0.75 otherwise, 0.5 when disabled; then a black outline.
  void Paint(HDC dc) const;

 private:
  UINT command_;
  UINT dragCommand_ = 0;
  int imageOn_, imageOff_;
  int state_ = 0;
  bool enabled_ = true;
  bool shown_ = true;
  bool hovered_ = false;
  RECT box_ = {0, 0, 0, 0};
  const wchar_t* tip_ = L"";
};

// Draws the picture of one of the row pictures (491 warning, 583 to 591 the
// object buttons, 596 and 597 the expand arrow) into the box at the strength
// (0..1 of the colour over the background).
void DrawTogglePicture(HDC dc, int image, const RECT& box, double strength);
