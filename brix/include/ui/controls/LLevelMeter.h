// The dB level meter control. What exists so far is its construction with
// the defaults its owner builds on; painting and the level feed come with the
// rest of the meter.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/draw/LCustomWindow.h"

class LPen;

class LLevelMeter : public LCustomWindowGdi {
 public:
  // One channel at silence; the scale from -48 dB to +12 dB in steps of 3 dB
  // with a mark at -6 dB; the owner's default bytes and doubles; a solid pen
  // of 0xA0A0A0 and a ClearType copy of the default GUI font.
  LLevelMeter();
  ~LLevelMeter() override;
  LLevelMeter(const LLevelMeter&) = delete;
  LLevelMeter& operator=(const LLevelMeter&) = delete;

  void Draw(LGdiDrawContext* context) override { (void)context; }

  uint32_t words[3] = {};
  int32_t channelCount = 1;
  // Levels per channel as dB bytes; -127 is silence.
  int8_t levels[256] = {};
  int8_t lowestLevel;
  int8_t highestLevel;
  int8_t tickStep;
  int8_t markLevel;
  // The owner's defaults (their meaning is the owner's).
  uint8_t ownerBytes[12] = {7, 234, 103, 255, 0, 0, 234, 240, 255, 120, 0, 0};
  double ownerDoubles[6] = {227, 6, 152, -135, 0, 0};
  bool ownerFlag = false;
  LPen* pen = nullptr;
  HFONT font = nullptr;
  void* holder = nullptr;
  int32_t fields[2] = {};
  bool enabled = true;
};
