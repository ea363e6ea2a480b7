// The row of one effect in an object's "Effects" group: the effect's name
// and one property line per animatable parameter.
#pragma once

#include "ANPropertyOwnerRow.h"

class ANEffect;

class ANTimelineEffectRow : public ANPropertyOwnerRow {
 public:
  ANTimelineEffectRow(ANObject* object, ANComposition* composition, ANTimelineRuler* ruler,
                      const ANTimelineRowMetrics* metrics, ANEffect* effect);

  ANEffect* Effect() const { return effect_; }
  // Caption and parameter lines from the effect.
  void RefreshChildren() override;
  int32_t EffectId() const override;
  void PaintContent(HDC dc, int width, int height) override;

 private:
  ANEffect* effect_;
};

// The caption of an effect row: the effect's display name; effect type 6
// is "Brightness".
const wchar_t* EffectRowCaption(int32_t effectId);
