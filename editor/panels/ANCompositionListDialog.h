// "Composition List": picks a composition of the project to nest into the
// current one. Only compositions that can be nested without a cycle are
// listed: never the current one, nor one that shows it, directly or through
// nested compositions at any depth.
#pragma once

#include <windows.h>

#include <vector>

#include "ui/window/LDialog.h"

class ANComposition;
class ANProject;

// The compositions of the project, in list order, that may be nested into
// current.
std::vector<ANComposition*> NestableCompositions(const ANProject* project, const ANComposition* current);

class ANCompositionListDialog : public LDialog {
 public:
  enum : UINT {
    kLabel = 102,
    kList = 103,
    kSeparator = 104,
  };
  explicit ANCompositionListDialog(ANProject* project) : project_(project) {}
  bool Run(HWND parent);
  void OnInitDialog() override;
  bool OnOK() override;
  void OnHelp() override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  ANComposition* Chosen() const { return chosen_; }

 private:
  int SelectedRow() const;

  ANProject* project_;
  std::vector<ANComposition*> listed_;
  ANComposition* chosen_ = nullptr;
};

// The chosen composition, or null on Cancel.
ANComposition* RunCompositionListDialog(HWND parent, ANProject* project);
