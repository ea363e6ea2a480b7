// What reading SVG drawings asks of the drawing layer: text measured and
// turned into glyph outlines in the same way the records are drawn, and
// outlines painted into pattern pictures.
#include <cwchar>

#include "image/LImage.h"
#include "image/svg/LSvgDocument.h"
#include "image/svg/LSvgServices.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LFontMetrics.h"
#include "ui/draw/LFontSpec.h"
#include "ui/draw/LGraphicsPath.h"
#include "ui/draw/LOffscreenSurface.h"
#include "ui/draw/LStringFormat.h"
#include "ui/svg/LSvgRenderContext.h"

namespace {

// The run as a terminated text no longer than a piece.
int CopyRun(const wchar_t* text, int length, wchar_t* chars) {
  if (!text || length < 0) length = 0;
  if (length > L_SVG_PIECE_CHARS) length = L_SVG_PIECE_CHARS;
  const int held = int(wcsnlen(text ? text : L"", size_t(length)));
  if (held) wmemcpy(chars, text, size_t(held));
  chars[held] = 0;
  return held;
}

class LSvgDrawServices : public LSvgServices {
 public:
  bool MeasureText(const LSvgFontSpec& font, const wchar_t* text, int length, float* width, float* height) override {
    wchar_t chars[L_SVG_SHORT_TEXT];
    if (CopyRun(text, length, chars) == 0) {
      *width = *height = 0;
      return true;
    }
    if (!EnsureSurface()) return false;
    LFontSpec spec;
    SvgFontToFontSpec(font, &spec);
    LDrawContext& c = surface_->Context();
    if (!c.SetFont(spec)) return false;
    const RECT layout = {0, 0, 1000, 1000};
    return c.MeasureTextTypographic(layout, LStringFormat(), width, height, chars);
  }

  bool AddTextOutline(const LSvgFontSpec& font, const wchar_t* text, int length, float x, float y,
                      LSvgOutline* outline) override {
    wchar_t chars[L_SVG_SHORT_TEXT];
    if (CopyRun(text, length, chars) == 0) return true;
    LFontSpec spec;
    SvgFontToFontSpec(font, &spec);
    LGraphicsPath path;
    if (!AddSvgTextToPath(&path, LStringFormat(), chars, spec, LPointF{x, y})) return false;
    return AddPathToSvgOutline(path, outline);
  }

  float Ascent(const LSvgFontSpec& font) override {
    LFontSpec spec;
    SvgFontToFontSpec(font, &spec);
    return GetFontAscentRatio(spec);
  }

  bool PaintOutline(const LSvgOutline& outline, uint32_t colour, uint8_t alpha, LImage* image) override {
    LOffscreenSurface surface(image);
    if (!surface.IsValid()) return false;
    LGraphicsPath path;
    if (!AddSvgOutlineToPath(outline, &path)) return false;
    LBrush* brush = LBrush::LBrushFromColourAlpha(LColourAlpha{colour & 0xFFFFFF, alpha});
    surface.Context().StrokePath(*brush, path, 1.0f, nullptr);
    surface.Context().FillPath(path, *brush);
    delete brush;
    return surface.Flush() && surface.Context().GetLastStatus() == 0;
  }

 private:
  bool EnsureSurface() {
    if (surface_ && surface_->IsValid()) return true;
    delete surface_;
    surface_ = nullptr;
    if (!image_.IsValid() && !image_.Allocate(L_PIXEL_FORMAT_BGRA32, 1, 1)) return false;
    surface_ = new LOffscreenSurface(&image_);
    return surface_->IsValid();
  }

  LImage image_;
  LOffscreenSurface* surface_ = nullptr;
};

}  // namespace

void InstallSvgDrawServices() {
  // One for the process: installed once and never freed, as the reader may
  // ask for it at any time.
  static LSvgDrawServices* services = new LSvgDrawServices();
  SetSvgServices(services);
}
