/*
 * Shows one mask as a caption with four property lines, rebuilt from the mask by
 * RefreshChildren(), and writes a new name back to the mask in Rename().
 */
#include "ANTimelineMaskRow.h"

#include <cwchar>

#include "ANNumericPropertyRows.h"
#include "ANSwatchPropertyRows.h"
#include "model/ANMask.h"
#include "model/ANProperty.h"

ANTimelineMaskRow::ANTimelineMaskRow(ANObject* object, ANComposition* composition, ANTimelineRuler* ruler,
                                     const ANTimelineRowMetrics* metrics, ANMask* mask)
    : ANPropertyOwnerRow(object, composition, ruler, metrics, mask ? mask->name : L"", 3, true), mask_(mask) {
  SetCaptionEditMode(4);  // every line of a mask edits the mask's path
  RefreshChildren();
}

void ANTimelineMaskRow::RefreshChildren() {
  ClearPropertyRows();
  // Without a mask the row stays empty and keeps its caption.
  if (!mask_) return;
  SetCaption(mask_->name);
  AddRow<ANPathPropertyRow>(mask_->GetPath());
  AddRow<ANNumberPropertyRow>(mask_->GetFeather(), L"Feather");
  AddRow<ANNumberPropertyRow>(mask_->GetOpacity(), L"Opacity");
  AddRow<ANNumberPropertyRow>(mask_->GetExpansion(), L"Expand");
}

void ANTimelineMaskRow::Rename(const wchar_t* text) {
  if (!mask_ || !text || !text[0] || wcscmp(text, mask_->name) == 0) return;
  // The step is announced before the name changes, while the model still holds the old one.
  Notify(5001, reinterpret_cast<WPARAM>(L"Rename a mask"), 0);
  wcsncpy(mask_->name, text, 259);
  // wcsncpy writes no terminator when the text has 259 characters or more.
  mask_->name[259] = 0;
  SetCaption(mask_->name);
  Notify(5006, 1, 0);
}
