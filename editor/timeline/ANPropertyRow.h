// One property line of a row: the caption and the key track of one
// animatable value of the object (a transform value, a colour, an effect
// parameter, a mask's outline...). Lines are drawn and hit-tested by the row
// that owns them; a hidden line takes no room.
#pragma once

#include <cstdint>

class ANProperty;

class ANPropertyRow {
 public:
  ANPropertyRow(ANProperty* property, const wchar_t* caption);

  ANPropertyRow* next = nullptr;
  ANProperty* Property() const { return property_; }
  const wchar_t* Caption() const { return caption_; }
  bool IsHidden() const { return hidden_ || !property_; }
  void SetHidden(bool on) { hidden_ = on; }
  void SetProperty(ANProperty* property) { property_ = property; }

 private:
  ANProperty* property_;
  wchar_t caption_[64];
  bool hidden_ = false;
};
