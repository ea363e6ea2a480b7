// The Windows text scale factor (the accessibility setting that makes text
// bigger), from which the toolkit's base font size follows.
#pragma once

// Reads the factor from the system; false when any step fails.
typedef bool (*LTextScaleReader)(float* factor);

// 1.0 before Windows 10 (version 6.4) and under Wine; otherwise what the
// reader gives, or 1.0 when it fails or gives a factor outside 1.0..2.25.
float GetTextScaleFactorWith(LTextScaleReader reader);
// Through the Windows Runtime's UI settings (TextScaleFactor of
// "Windows.UI.ViewManagement.UISettings").
bool ReadSystemTextScaleFactor(float* factor);
// GetTextScaleFactorWith(ReadSystemTextScaleFactor).
float GetTextScaleFactor();
// 8 x the factor, rounded half away from zero.
int BaseFontSizeForTextScale(float factor);
