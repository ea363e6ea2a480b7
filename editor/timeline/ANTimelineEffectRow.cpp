/*
 * Builds and paints the row of a single effect. The property lines are derived from the effect's
 * child list and rebuilt from scratch on each refresh, the first time in the constructor. Painting
 * lays down background bands and then leaves the rest to the base class.
 */
#include "ANTimelineEffectRow.h"

#include "ANNumericPropertyRows.h"
#include "ANSwatchPropertyRows.h"
#include "effects/ANEffectCatalogue.h"
#include "model/ANProperty.h"
#include "model/ANPropertyTree.h"

namespace {

// Text output with no text and ETO_OPAQUE fills the box with the background colour, so no brush
// has to be created; the previous colour is put back for later drawing.
void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  if (right <= left || bottom <= top) return;
  RECT box = {left, top, right, bottom};
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

// A parameter's caption: its label, or "Parameter".
const wchar_t* Label(ANNode* p) {
  const wchar_t* label = GetParameterLabel(static_cast<ANPropertyNode*>(p)->id);
  return label && label[0] ? label : L"Parameter";
}

}  // namespace

const wchar_t* EffectRowCaption(int32_t effectId) {
  if (effectId == 6) return L"Brightness";
  const wchar_t* name = GetEffectName(effectId);
  return name && name[0] ? name : L"Effect";
}

ANTimelineEffectRow::ANTimelineEffectRow(ANObject* object, ANComposition* composition, ANTimelineRuler* ruler,
                                         const ANTimelineRowMetrics* metrics, ANEffect* effect)
    : ANPropertyOwnerRow(object, composition, ruler, metrics, EffectRowCaption(effect ? effect->effectId : 0), 3,
                         false),
      effect_(effect) {
  SetCaptionEditMode(1);
  RefreshChildren();
}

int32_t ANTimelineEffectRow::EffectId() const { return effect_ ? effect_->effectId : 0; }

// Old lines are cleared before the null check, so a row without an effect ends up with none.
// Pointers to earlier lines should not be kept across this call.
void ANTimelineEffectRow::RefreshChildren() {
  ClearPropertyRows();
  if (!effect_) return;
  SetCaption(EffectRowCaption(effect_->effectId));
  for (ANNode* p = effect_->children; p; p = p->next) {
    switch (p->type) {
      case AN_TYPE_PROPERTY_NUMBER:
        AddRow<ANEffectNumberPropertyRow>(static_cast<ANPropertyNumber*>(p), Label(p));
        break;
      case AN_TYPE_PROPERTY_COLOR:
        AddRow<ANColorPropertyRow>(static_cast<ANPropertyColor*>(p), Label(p), ANColorPropertyRow::kFillHandler,
                                   false, true);
        break;
      case AN_TYPE_PROPERTY_PARAM:
        AddRow<ANIntegerParamPropertyRow>(static_cast<ANPropertyParam*>(p), Label(p));
        break;
      case AN_TYPE_PROPERTY_GRADIENT:
        AddRow<ANGradientPropertyRow>(static_cast<ANPropertyGradient*>(p), Label(p));
        break;
      // Children of other types get no line.
      default: break;
    }
  }
}

// The bands must come before the base class call, or they would cover what it draws. With a
// caption width of 200 they fill columns 1 to 198 and 201 onwards, leaving a thin gap at the
// divider. When selected, the caption band is not filled here and the right one is lighter.
void ANTimelineEffectRow::PaintContent(HDC dc, int width, int height) {
  if (IsCollapsed()) return;
  const int base = BaseHeight(), caption = CaptionWidth();
  if (!IsSelected()) Fill(dc, 1, 1, caption - 1, base, RGB(75, 75, 75));
  Fill(dc, caption + 1, 1, width, base, IsSelected() ? RGB(128, 128, 128) : RGB(75, 75, 75));
  ANPropertyOwnerRow::PaintContent(dc, width, height);
}
