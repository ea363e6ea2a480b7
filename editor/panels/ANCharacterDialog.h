// "Character Animation": the character tool's wizard. The user picks one of
// four figures, shapes its face and body with sliders, chooses its colours
// and presses Create; the caller then builds the rig into a composition
// (BuildCharacter). Nothing reaches the project before that.
#pragma once

#include <windows.h>

#include "panels/ANCharacterBuild.h"
#include "panels/ANCharacterRig.h"
#include "panels/ANColorSwatch.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LOwnLoopDialog.h"

class ANComposition;

// The preview: the rig painted on dark grey, laid out at every paint.
class ANCharacterRigView : public LCustomWindow {
 public:
  explicit ANCharacterRigView(ANCharacterRig* rig) : rig_(rig) {}
  void Draw(LDrawContext* context) override;
  // The view transform of a drawing area w x h: scale by k (0.5 h for Male
  // and Robot, 0.6 h for Female and Stick-man), move by (w / 2, 0.45 h).
  static void ViewTransform(int style, int width, int height, LMatrix4F* out);

 private:
  void DrawPart(LDrawContext* context, int painter, int width, int height);
  ANCharacterRig* rig_;
};

// The four presets with their captions; a click selects a cell.
class ANCharacterPickerView : public LCustomWindowGdi {
 public:
  int Selected() const { return selected_; }
  void Select(int preset);
  RECT CellRect(int cell) const;
  // The cell under a client point (edges included), -1 for none.
  int CellAt(int x, int y) const;
  void Draw(LGdiDrawContext* context) override;
  void OnLButtonDown(int x, int y) override;
  void OnMouseMove(int x, int y) override;

 private:
  int selected_ = kCharacterMale;
};

// The header's back picture: while locked a click tells the dialog (5055).
class ANCharacterBackPicture : public LCustomWindowGdi {
 public:
  bool locked = false;
  void Draw(LGdiDrawContext* context) override;
  void OnLButtonDown(int x, int y) override;
  void OnMouseMove(int x, int y) override;
};

class CharacterAnimationDialog : public LPopupDialog, public ANSwatchOwner {
 public:
  enum : UINT {
    kPicker = 3001,
    kPreview = 3135,
    kBack = 3201,
    kBackPicture = 3202,
    kStripTop = 3203,
    kStripMiddle = 3204,
    kStripBottom = 3205,
    kTitleSelect = 3210,
    kTitleFace = 3211,
    kTitleBody = 3212,
    kTitleStyle = 3213,
    kFirstRowControl = 3300,
  };
  // Notification of the back picture.
  static constexpr UINT kBackNotification = 5055;

  CharacterAnimationDialog();
  ~CharacterAnimationDialog() override;

  // Runs the wizard over the owner; true when it ended with Create.
  bool Run(HWND owner);
  // Builds the rig into the composition (nothing without one).
  void BuildCharacter(ANComposition* composition);

  void OnInitDialog() override;
  void OnDestroy() override;
  bool OnOK() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  void OnHelp() override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Layout(int width, int height) override;
  void OnSwatchClick(ANColorSwatch* swatch) override;

  // The wizard's steps: Next answers true when the last step was left.
  bool Next();
  void Back();
  int Step() const { return step_; }
  int ChosenStyle() const { return style_; }
  ANCharacterRig& Rig() { return rig_; }
  ANCharacterPickerView& Picker() { return picker_; }
  bool BackLocked() const { return backPicture_.locked; }

  // A row of a page: a group caption, a slider or a colour swatch.
  struct Row;

 private:
  void ShowStep();
  void EnterBodyPage();
  void EnterStylePage();
  void OnSlider(HWND slider);
  bool RowVisible(const Row& row) const;
  // The swatch of a swatch row, null before the window exists.
  ANColorSwatch* SwatchOfRow(int row) const;

  ANCharacterRig rig_;
  ANCharacterRigView preview_;
  ANCharacterPickerView picker_;
  ANCharacterBackPicture backPicture_;
  LCustomWindowGdi* strips_[3] = {};
  ANColorSwatch* swatches_[16] = {};
  ANNamedBoxList boxes_;
  int step_ = 0;
  int style_ = kCharacterMale;
  HFONT titleFont_ = nullptr;
};
