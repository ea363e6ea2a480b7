// What the picture benchmarks share: small PNG files of 160 x 120, each its
// own colours, written by the image library into a folder.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageFile.h"

// Writes "picture NNNN.png" 0 to count - 1 into the folder (made when
// missing), keeping files that are there already; their paths go to paths.
inline bool WriteBenchPictures(const std::wstring& folder, int count, std::vector<std::wstring>* paths) {
  LImage image;
  if (!image.Allocate(L_PIXEL_FORMAT_BGR24, 160, 120)) return false;
  CreateDirectoryW(folder.c_str(), nullptr);
  for (int i = 0; i < count; ++i) {
    wchar_t name[64];
    swprintf(name, 64, L"\\picture %04d.png", i);
    const std::wstring path = folder + name;
    paths->push_back(path);
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    uint8_t* bits = image.GetBits();
    for (int y = 0; y < image.height; ++y) {
      uint8_t* p = bits + intptr_t(y) * image.stride0;
      for (int x = 0; x < image.width; ++x, p += 3) {
        p[0] = uint8_t(x + i * 7);
        p[1] = uint8_t(y * 2 + i * 13);
        p[2] = uint8_t((x ^ y) + i);
      }
    }
    LNeverCancel never;
    LImageSaveRequest request;
    InitImageSaveRequest(&request, &image, path.c_str(), nullptr, nullptr);
    if (SaveImageFileWithProgress(request, never) != L_DONE) return false;
  }
  return true;
}
