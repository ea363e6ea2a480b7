// "Preset Text Animations": the animated-text tool's dialog. The user picks
// one of three presets ("Typewriter", "Mobilize", "The Wave") and the
// animation's duration; on Create the tool adds a text object that animates
// by the preset: its animation kind, the two keys of "Text Animation" and
// the static values the preset needs.
#pragma once

#include <windows.h>

#include <cstdint>

#include "model/ANValueTypes.h"
#include "ui/dialogs/LFloatSpin.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LDialog.h"

class ANComposition;
class ANObjectText;

// The presets, in the picker's order.
enum : int { kTextPresetTypewriter = 0, kTextPresetMobilize = 1, kTextPresetWave = 2 };

// A duration typed in seconds as whole milliseconds (x 1000, truncated);
// false when the text is not a number.
bool ParseAnimationDurationMs(const wchar_t* text, int32_t* ms);

// Makes the object of a preset (0..2) for an animation of durationMs at the
// point: named "Typewriter", "Mobilize" or "Wave", with its animation kind,
// "Text Animation" keyed at 0 and at the duration (1 to 0 for Mobilize, 0
// to 1 for the others), the preset's static values, and its text taken at
// the end of the animation while it is typed. Null for another preset or
// when out of memory. The object is not linked anywhere.
ANObjectText* MakeTextAnimationObject(int preset, int32_t durationMs, const ANPoint& at);

// The three pictures with their captions; a click selects a cell.
class ANTextAnimationPicker : public LCustomWindowGdi {
 public:
  int Selected() const { return selected_; }
  void Select(int preset);
  // The cell under a client point, -1 outside every cell (edges belong to
  // the cell).
  int CellAt(int x, int y) const;
  RECT CellRect(int cell) const;
  void Draw(LGdiDrawContext* context) override;
  void OnLButtonDown(int x, int y) override;
  void OnMouseMove(int x, int y) override;

 private:
  int selected_ = kTextPresetTypewriter;
};

class TextAnimationDialog : public LDialog {
 public:
  enum : UINT {
    kUpDown = 3000,
    kDuration = 3001,
    kDurationLabel = 3002,
    kSecondsLabel = 3003,
    kHeading = 3004,
    kPicker = 3005,
  };

  explicit TextAnimationDialog(ANComposition* composition) : composition_(composition) {}
  ~TextAnimationDialog() override;
  // Runs the dialog modally over the parent; true on Create.
  bool Run(HWND parent);

  void OnInitDialog() override;
  // Checks and stores the duration; asks what to do when the composition is
  // shorter (the animation takes the composition's duration, or the
  // composition the animation's). False keeps the dialog open.
  bool OnOK() override;
  void OnHelp() override;

  // The object of the selected preset at the point (composition
  // coordinates), at the top of the composition's stacking order, lasting
  // as long as the composition and made its text-edit target; null when the
  // preset is not one of the three.
  ANObjectText* CreateTextObject(const ANPoint& at);

  // The preset, taken from the picker by Create.
  int Preset() const { return preset_; }
  void SetPreset(int preset) { preset_ = preset; }
  int32_t DurationMs() const { return durationMs_; }
  void SetDurationMs(int32_t ms) { durationMs_ = ms; }

  // The question asked when the animation is longer than the composition:
  // 100 match the animation to the composition, 101 lengthen the
  // composition, -1 closed without a choice. Tests answer it themselves.
  int (*askLonger)(HWND parent) = nullptr;

 private:
  ANComposition* composition_;
  ANTextAnimationPicker picker_;
  LFloatSpin spin_;
  int preset_ = kTextPresetTypewriter;
  int32_t durationMs_ = 3000;
  HFONT headingFont_ = nullptr;
};
