// The numeric property lines: the value at the current time printed in
// value labels that take a typed value or a drag. Point lines (anchor,
// position), the scale with its constrain-proportions toggle, the rotation
// in turns and degrees, plain numbers, the opacity in percent, the sound
// volume in decibels, effect number parameters and effect integer
// parameters. Each ends its edits in the value edits of ANPropertyEdits.
#pragma once

#include "ANImageToggle.h"
#include "ANPropertyRow.h"
#include "model/ANValueTypes.h"

class ANPropertyNumber;
class ANPropertyParam;
class ANPropertyPoint;
class ANTransform;

class ANPointPropertyRow : public ANPropertyRow {
 public:
  ANPointPropertyRow(ANPropertyOwnerRow* owner, ANPropertyPoint* property, const wchar_t* caption);
  void Layout(int x, int y) override;
  bool BeginEdit(int id, ANValueEditRequest* request) override;
  bool ApplyText(int id, const wchar_t* text) override;
  bool ApplyDrag(int id, int pixels) override;
  bool Refresh() override;

 private:
  ANPropertyPoint* point_;
};

class ANScalePropertyRow : public ANPropertyRow {
 public:
  ANScalePropertyRow(ANPropertyOwnerRow* owner, ANPropertyPoint* property, ANTransform* transform);
  void Layout(int x, int y) override;
  void Paint(HDC dc) override;
  bool BeginEdit(int id, ANValueEditRequest* request) override;
  bool ApplyText(int id, const wchar_t* text) override;
  bool ApplyDrag(int id, int pixels) override;
  bool OnClick(int x, int y) override;
  bool Refresh() override;
  const ANImageToggle& ConstrainToggle() const { return constrain_; }

 private:
  void Apply(const ANPoint& p, bool drag);
  ANPropertyPoint* scale_;
  ANTransform* transform_;
  ANImageToggle constrain_;
};

class ANRotationPropertyRow : public ANPropertyRow {
 public:
  ANRotationPropertyRow(ANPropertyOwnerRow* owner, ANPropertyNumber* property);
  bool BeginEdit(int id, ANValueEditRequest* request) override;
  bool ApplyText(int id, const wchar_t* text) override;
  bool ApplyDrag(int id, int pixels) override;
  bool Refresh() override;

 private:
  ANPropertyNumber* rotation_;
};

// A number with one value label; the kinds below change its texts, limits
// and steps.
class ANNumberPropertyRow : public ANPropertyRow {
 public:
  ANNumberPropertyRow(ANPropertyOwnerRow* owner, ANPropertyNumber* property, const wchar_t* caption);
  void Layout(int x, int y) override;
  bool BeginEdit(int id, ANValueEditRequest* request) override;
  bool ApplyText(int id, const wchar_t* text) override;
  bool ApplyDrag(int id, int pixels) override;
  bool Refresh() override;

 protected:
  virtual void FormatValue(double v, wchar_t* out, size_t size) const;
  virtual void FormatEdit(double v, wchar_t* out, size_t size) const;
  virtual void EditLimits(double* minimum, double* maximum) const;
  virtual double Typed(double v, double typed) const;
  virtual double Dragged(double v, int pixels) const;
  // Extra room before the value label (effect parameters line up).
  virtual int ValueOffset() const { return 0; }
  ANPropertyNumber* number_;
};

class ANOpacityPropertyRow : public ANNumberPropertyRow {
 public:
  ANOpacityPropertyRow(ANPropertyOwnerRow* owner, ANPropertyNumber* property);

 protected:
  void FormatValue(double v, wchar_t* out, size_t size) const override;
  void FormatEdit(double v, wchar_t* out, size_t size) const override;
  void EditLimits(double* minimum, double* maximum) const override;
  double Typed(double v, double typed) const override;
  double Dragged(double v, int pixels) const override;
};

class ANSoundVolumePropertyRow : public ANNumberPropertyRow {
 public:
  ANSoundVolumePropertyRow(ANPropertyOwnerRow* owner, ANPropertyNumber* property);

 protected:
  void FormatValue(double v, wchar_t* out, size_t size) const override;
  void FormatEdit(double v, wchar_t* out, size_t size) const override;
};

class ANEffectNumberPropertyRow : public ANNumberPropertyRow {
 public:
  ANEffectNumberPropertyRow(ANPropertyOwnerRow* owner, ANPropertyNumber* property, const wchar_t* caption);
  // The parameter's animatable flag.
  bool HasKeyButtons() const override;

 protected:
  void FormatValue(double v, wchar_t* out, size_t size) const override;
  double Typed(double v, double typed) const override;
  double Dragged(double v, int pixels) const override;
  int ValueOffset() const override;
};

class ANIntegerParamPropertyRow : public ANPropertyRow {
 public:
  ANIntegerParamPropertyRow(ANPropertyOwnerRow* owner, ANPropertyParam* property, const wchar_t* caption);
  void Layout(int x, int y) override;
  bool BeginEdit(int id, ANValueEditRequest* request) override;
  bool ApplyText(int id, const wchar_t* text) override;
  bool ApplyDrag(int id, int pixels) override;
  bool Refresh() override;
  bool HasKeyButtons() const override { return false; }

 private:
  ANPropertyParam* param_;
};
