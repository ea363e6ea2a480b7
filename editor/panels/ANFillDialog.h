// "Object Fill" (and "Text Color"): how a shape or text is filled: not at
// all, with one colour, or with a linear or radial gradient of up to 18
// stops. The dialog works on copies; OK writes the kind, the colour and the
// gradient back, Cancel leaves them.
#pragma once

#include <windows.h>

#include <cstdint>

#include "model/ANValueTypes.h"
#include "panels/ANColorSwatch.h"
#include "ui/dialogs/LGradientDirectionBox.h"
#include "ui/dialogs/LGradientStopBar.h"
#include "ui/window/LDialog.h"

class ANComposition;
class ANObject;

// The gradient stops of the bar, sorted by position (the gradient's points
// and type are left alone).
void StopsFromBar(const LGradientStopBar& bar, ANGradient* gradient);
// Each gradient stop becomes a bar stop (opaque) at the head of the bar's
// list; when the bar has no selected stop, the first one converted is
// selected.
void StopsToBar(const ANGradient& gradient, LGradientStopBar* bar);
// Changing the gradient type moves the start point: (0.5, 0.5) for radial,
// (0, 0.5) for linear; the end point stays.
void SetGradientType(ANGradient* gradient, int32_t type);

class ANFillDialog : public LDialog, public ANSwatchOwner {
 public:
  enum : UINT {
    kColorSwatch = 101,
    kSolid = 102,
    kGradientSwatch = 103,
    kGradient = 104,
    kDirectionLabel = 105,
    kDirection = 106,
    kStopsLabel = 107,
    kStops = 108,
    kStopLabel = 109,
    kStopSwatch = 110,
    kRemove = 111,
    kType = 112,
    kNoFill = 113,
    kSeparator = 200,
    kTypeChanged = 4001,
  };
  ANFillDialog(const wchar_t* title, int32_t* kind, ANColor* colour, ANGradient* gradient);
  bool Run(HWND parent);
  void OnInitDialog() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnOK() override;
  void OnHelp() override;
  void UpdateControls() override;
  void OnSwatchClick(ANColorSwatch* swatch) override;

 private:
  void Layout();
  void ShowSelectedStop();
  void OnGradientNotify(UINT code);

  wchar_t title_[260];
  int32_t* kind_;
  ANColor* colour_;
  ANGradient* gradient_;
  bool gradientMode_;
  bool noFill_;
  bool showNoFill_ = false;
  ANColorSwatch colorSwatch_{this};
  ANColorSwatch gradientSwatch_{this};
  ANColorSwatch stopSwatch_{this};
  LGradientDirectionBox direction_;
  LGradientStopBar stopBar_;
  HWND tooltip_ = nullptr;
};

// The "Object Fill" dialog over the kind (0 solid, 1 gradient, 3 none), the
// colour and the gradient; true on OK with the three written back.
bool RunFillDialog(HWND parent, int32_t* kind, ANColor* colour, ANGradient* gradient);

// "Change Fill" of the object menus for a shape or text object: on OK with
// a change, the undo step "Change color" is announced (code 5001 to notify),
// then the chosen fill is stored at the object's time (a key where the
// property is animated) and 5006 sent. True when the object
// changed.
bool ChangeObjectFill(HWND parent, HWND notify, ANComposition* composition, ANObject* object);
