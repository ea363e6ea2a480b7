// Double buffering: a context of each kind that draws into a memory bitmap
// compatible with a target context and copies the paint rectangle to the
// target when flushed.
#pragma once

#include <windows.h>

#include "ui/draw/LDrawContext.h"
#include "ui/draw/LGdiDrawContext.h"

// The memory bitmap is rcPaint.right x rcPaint.bottom, so that its
// coordinates are the target's; the memory DC draws with a transparent
// background. Bind GDI+ on it (BindGdiplus) to draw through GDI+.
class LBufferedDrawContext : public LDrawContext {
 public:
  explicit LBufferedDrawContext(LDrawContext* target);
  // Releases what Flush did not.
  ~LBufferedDrawContext();

  // The target's size.
  void GetSize(int* width, int* height) override;
  // Copies the paint rectangle to the same place of the target (when the
  // memory DC and bitmap exist), then Release. False when nothing could be
  // copied.
  bool Flush();
  // Releases GDI+, puts the old bitmap back and deletes the memory DC and
  // bitmap. A second call does nothing.
  void Release();
  HBITMAP Bitmap() const { return bitmap_; }

 private:
  LDrawContext* target_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// The same for plain-GDI paints.
class LBufferedGdiDrawContext : public LGdiDrawContext {
 public:
  explicit LBufferedGdiDrawContext(LGdiDrawContext* target);
  ~LBufferedGdiDrawContext();

  void GetSize(int* width, int* height) override;
  bool Flush();
  void Release();
  HBITMAP Bitmap() const { return bitmap_; }

 private:
  LGdiDrawContext* target_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};
