// A picture of the program's resources (type 800) loaded through OLE.
#pragma once

#include <windows.h>

struct IPicture;
struct IStream;

class LOlePicture {
 public:
  LOlePicture() = default;
  ~LOlePicture();
  LOlePicture(const LOlePicture&) = delete;
  LOlePicture& operator=(const LOlePicture&) = delete;

  // Releases the old picture and loads the resource of type 800 with that
  // name; false (nothing held) when it is missing or OLE cannot read it.
  bool Load(const wchar_t* name);
  // The same for a picture file (read whole, at most 32 MB).
  bool LoadFile(const wchar_t* path);
  // The picture's bitmap; it belongs to the picture.
  HBITMAP Handle() const { return bitmap_; }

 private:
  void Release();
  bool LoadStream(IStream* stream, DWORD size);

  HBITMAP bitmap_ = nullptr;
  IPicture* picture_ = nullptr;
};
