// Bitmap holders: pictures from the program's resources (also compressed
// pictures kept as RCDATA), images and icons made into DIB sections, alpha
// preparation for AlphaBlend and the dimmed twin shown for disabled
// commands.
#pragma once

#include <windows.h>

#include "ui/draw/LBrush.h"

class LImage;

// Owns one GDI bitmap. Loads replace (and delete) the held bitmap and answer
// whether a bitmap is held afterwards.
class LBitmap {
 public:
  LBitmap() = default;
  // The BITMAP resource as a DIB section.
  explicit LBitmap(int id);
  virtual ~LBitmap();
  LBitmap(const LBitmap&) = delete;
  LBitmap& operator=(const LBitmap&) = delete;

  // LoadByName of the integer resource name.
  virtual bool LoadById(int id);
  // The RCDATA picture decoded, resized to width x height and made a DIB
  // section, without alpha preparation.
  virtual bool LoadScaled(const wchar_t* name, int width, int height);
  // The BITMAP resource as a DIB section.
  virtual bool LoadByName(const wchar_t* name);
  // A bitmap file as a DIB section.
  virtual bool LoadFromFile(const wchar_t* path);

  // LoadScaled, then PrepareAlpha; false when the resource is missing or
  // cannot be decoded.
  bool LoadRcdataImage(const wchar_t* name, int width, int height);
  // The RCDATA picture of that name when there is one (its decoding failing
  // fails the load), else the BITMAP resource; then PrepareAlpha.
  bool LoadNamed(const wchar_t* name);

  // The image's pixels as a DIB section, in GDI's channel order; formats
  // other than 0..6 are converted to BGRA32 first.
  bool FromImage(LImage& image);
  // The icon as a 32-bit bitmap; icons without alpha get it from their mask.
  bool FromIcon(HICON icon);
  // 32 bits: colours premultiplied by alpha; 8 bits: a 32-bit copy in which
  // the palette colour 192,192,192 is transparent and every other opaque.
  // Other depths are left alone. False when no bitmap is held or GDI fails.
  bool PrepareAlpha();
  // The grey, half-transparent twin of a 24- or 32-bit bitmap as a new
  // 32-bit section in *twin (its previous bitmap deleted first); false for
  // other depths or when GDI fails.
  bool MakeDimmed(HBITMAP* twin) const;

  // A copy max(width, 2) x height replaces the bitmap.
  bool ResizeCopy(int width, int height);
  // The holder's bitmap becomes a copy of other at max(width, 2) x height.
  bool CopyResized(HBITMAP other, int width, int height);
  void Free();
  // Takes the bitmap, deleting the one held before.
  void Attach(HBITMAP bitmap);
  // Hands the bitmap over to the caller; the holder is empty afterwards.
  HBITMAP Detach() {
    const HBITMAP bitmap = bitmap_;
    bitmap_ = nullptr;
    return bitmap;
  }
  HBITMAP Handle() const { return bitmap_; }

  // Drawing; false when there is nothing to draw or GDI refuses.
  bool AlphaBlendAt(HDC dc, int x, int y) const;
  // Per-pixel alpha only for 32-bit bitmaps.
  bool AlphaBlendStretched(HDC dc, int x, int y, int width, int height) const;
  bool Blit(HDC dc, int x, int y) const;
  // At (0, 0), leaving every pixel of colour 0xC0C0C0 transparent.
  bool DrawTransparent(HDC dc) const;

 protected:
  HBITMAP bitmap_ = nullptr;
};

// Loads pictures: LoadScaled is LoadRcdataImage and LoadByName is LoadNamed,
// so LoadById finds RCDATA pictures too.
class LPictureBitmap : public LBitmap {
 public:
  LPictureBitmap() = default;
  bool LoadScaled(const wchar_t* name, int width, int height) override;
  bool LoadByName(const wchar_t* name) override;
};

// A picture with its dimmed twin: each successful load also makes the twin.
// A holder that already has a bitmap keeps it and answers true.
class LDimmableBitmap : public LPictureBitmap {
 public:
  LDimmableBitmap() = default;
  ~LDimmableBitmap() override;

  bool LoadById(int id) override;
  bool LoadScaled(const wchar_t* name, int width, int height) override;
  bool LoadByName(const wchar_t* name) override;
  bool LoadFromFile(const wchar_t* path) override;

  // Remakes the twin from the held bitmap.
  bool MakeDimmed();
  HBITMAP Dimmed() const { return dimmed_; }

 private:
  bool Loaded(bool ok);

  HBITMAP dimmed_ = nullptr;
};

// GetObject of a bitmap: false (and 0 x 0) when the handle is not a bitmap.
bool GetBitmapSize(HBITMAP bitmap, int* width, int* height);

// Two holders of GDI objects that go together (a picture and its grey twin).
struct GdiObjectPair {
  LGdiObject first;
  LGdiObject second;
  // Deletes both objects, the second first.
  void Destroy();
};
