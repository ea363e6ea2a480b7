// The dB level meter of the sound dialogs: a horizontal peak meter with a
// scale, bars coloured from green through yellow to orange and red above a
// threshold, and a tip with the level under the pointer.
//
// Levels are signed dB bytes; -128 is silence (shown as "--dB"). The bars'
// colours come from a strip of one pixel column per bar column, built when
// the size changes and stretched up to each channel's level when painting.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "ui/controls/LTooltips.h"
#include "ui/draw/LCustomWindow.h"

class LPen;

// One colour segment of the bars: the start colour's bytes (red, green,
// blue) and how much each grows from the segment's start to its end.
struct LLevelMeterSegment {
  uint8_t start[3];
  double slope[3];
};

class LLevelMeter : public LCustomWindowGdi {
 public:
  // The largest channel count.
  static constexpr int kMaxChannels = 256;
  // The level byte of silence.
  static constexpr int kSilence = -128;

  // One channel at -127 dB; the scale from -48 dB to +12 dB in steps of
  // 3 dB, red from -6 dB; a solid scale pen of 0xA0A0A0 and a ClearType copy
  // of the default GUI font.
  LLevelMeter();
  ~LLevelMeter() override;
  LLevelMeter(const LLevelMeter&) = delete;
  LLevelMeter& operator=(const LLevelMeter&) = delete;

  // The channels' levels (count above kMaxChannels keeps the first ones).
  // Nothing when they are the same; with the same count only the bars'
  // columns between the smallest and largest of the old and new levels are
  // invalidated, with a new count the whole window.
  void SetLevels(const int8_t* levels, int count);

  // Pixels from the bars' left edge: 0 for an empty range, otherwise
  // max(dB - minimum, 0) / (maximum - minimum) x width, truncated and never
  // beyond the width.
  static int LevelToX(int dB, int width, int minimum, int maximum);
  int LevelToX(int dB, int width) const { return LevelToX(dB, width, lowestLevel, highestLevel); }
  // The scale step in dB for bars that wide, with that average character
  // width in pixels: 3 above 45 characters, 6 above 23.3, otherwise 12.
  static int ScaleStepFor(int barsWidth, float averageCharWidth);
  // The tick positions of bars that wide: LevelToX of the minimum, minimum +
  // step ... up to the maximum, the last one at most the last column. The
  // number of ticks (at most capacity).
  static int TickPositions(int width, int minimum, int maximum, int step, int* ticks, int capacity);
  // The colour of one bar column of bars that wide (COLORREF).
  COLORREF ColumnColour(int column, int barsWidth) const;
  // The level the tip shows: the only channel's, the larger of the first
  // two channels', or -127 without a channel.
  int TipLevel() const;
  // "Current level: %ddB", or "Current level: --dB" for silence.
  static void FormatTip(int level, wchar_t* text, size_t size);

  // The bars' band and the scale's half of the client area.
  RECT BarsRect() const;
  // The level tip (its window exists while it shows).
  const LTrackingTip& LevelTip() const { return tip_; }
  RECT ScaleRect() const;
  int BarsWidth() const;

  // Binds the window and lays the scale and colours out for its size.
  void Attach(LWindow* owner, UINT id) override;
  void Draw(LGdiDrawContext* context) override;
  void OnSize() override;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;

  int32_t channelCount = 1;
  // Levels per channel as dB bytes.
  int8_t levels[kMaxChannels] = {};
  int8_t lowestLevel;
  int8_t highestLevel;
  int8_t tickStep;
  int8_t redThreshold;
  // Green to yellow, yellow to orange; red above the threshold.
  LLevelMeterSegment segments[2] = {{{7, 103, 0}, {227, 152, 0}}, {{234, 255, 0}, {6, -135, 0}}};
  COLORREF red = 0x2514FF;
  // Clear: the scale above the bars; set: the bars above the scale.
  bool scaleBelow = false;
  LPen* pen = nullptr;
  HFONT font = nullptr;
  // Set by the owner: the darker scale text of a light dialog.
  bool alternateColours = false;
  bool enabled = true;

  // After OnSize: the tick x positions (from the bars' left edge) and one
  // colour per bar column.
  int tickCount = 0;
  int ticks[64] = {};
  COLORREF* columnColours = nullptr;
  int columnCount = 0;

 private:
  void RebuildStrip(HDC reference);
  void FreeStrip();
  void DrawScale(HDC dc);
  void DrawBars(HDC dc);

  HDC stripDc_ = nullptr;
  HBITMAP stripBitmap_ = nullptr;
  HGDIOBJ stripOld_ = nullptr;
  bool rebuild_ = true;
  LTrackingTip tip_;
};
