// Vertical metrics of a font description, as fractions of its em applied to
// its size, read from the GDI+ family of its face.
#pragma once

struct LFontSpec;

// The cell ascent (descent) over the em height times the size. A face GDI+
// does not know falls back to "MS Shell Dlg 2", then to 0.8 (0.2) of the size.
float GetFontAscentRatio(const LFontSpec& font);
float GetFontDescentRatio(const LFontSpec& font);
