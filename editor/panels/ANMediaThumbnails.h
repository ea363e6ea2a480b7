// Small pictures of media files, media items and objects: 64 pixels wide,
// 48 high unless a caller asks for another height (36 and 12 are used), in
// the 24-bit BGR format. A picture is fitted onto a checkerboard, a sound is
// drawn as its waveform, a video as its first frame; objects without a file
// show the picture of their kind.
#pragma once

#include <windows.h>

#include <cstdint>

#include "audio/LSampleStream.h"
#include "image/LImage.h"
#include "media/LFrameSource.h"

class ANMediaCache;
class ANMediaItem;
class ANObject;
class LCancelCheck;
class LImage;

constexpr int kThumbnailWidth = 64;
constexpr int kThumbnailHeight = 48;

// Results of the drawing operations.
enum : int { kThumbnailDone = 0, kThumbnailFailed = 2 };

// Fits the picture into 64 x height keeping its aspect ratio, centred on the
// checkerboard (cells of 5 pixels, light grey 220 and grey 175); at height
// 48 a black outline through (0, 0) and (63, 47) and the reserved colours
// follow. False for a source without pixels.
bool ComposeThumbnail(LImage* destination, LImage& source, int height);
// Pure black becomes (1, 1, 1) and every pixel whose channels are all above
// 248 becomes (248, 248, 248), so that neither reads as a drag image's key.
void ReserveThumbnailColours(LImage& image);
// The waveform of the stream over 64 columns (peaks of each column's frames),
// white ground, line colour (50, 58, 85), centre line; failed for the null
// stream or a stream that failed, or when cancelled.
int DrawWaveformThumbnail(LSampleStreamRef& stream, LImage* destination, int height, LCancelCheck* cancel);
// The source's default frame (time -1 as the source gives it) composed.
int DrawVideoFrameThumbnail(LCancelCheck* cancel, const LFrameSourceRef& source, LImage* destination, int height);

// The 64 x 48 thumbnail of a file by its kind (audio, then video, then
// picture, by the media bin's extension lists): the waveform of a sound
// (".wav" through the plain reader, others through the audio opener), the
// first frame of a video (the picture of a video when none comes), the
// picture itself. False when the file gave nothing.
bool MakeMediaFileThumbnail(const wchar_t* path, LImage* image);
// The thumbnail writer the project's import installs (model hooks): the
// file's thumbnail saved to the cache file.
bool WriteMediaThumbnailFile(const wchar_t* source, const ANMediaItem& item, const wchar_t* cacheFile);

// The thumbnail to show for a media item: a composition's picture, or the
// media cache's thumbnail file of the item's file; the picture of other
// objects when neither gives one.
bool LoadMediaItemThumbnail(ANMediaItem* item, ANMediaCache* cache, LImage* image);
// The object's media item's thumbnail, else the picture of its kind (shape,
// text, parent-only, other).
bool LoadObjectThumbnail(ANObject* object, LImage* image, ANMediaCache* cache);
// The drag image of objects: one object's thumbnail, or up to ten stacked 8
// pixels apart on white with a badge of the full count.
bool MakeObjectsDragImage(LImage* image, ANObject* const* objects, int count, ANMediaCache* cache);
// The count in bold white-ish text on a blue box at the surface's
// bottom-right corner.
void DrawCountBadge(LImage* surface, int count);

// Draws the object's thumbnail scaled into the rectangle; the pictures are
// kept by file and kind for the process so that painting does not decode.
void DrawObjectThumbnail(HDC dc, ANObject* object, ANMediaCache* cache, int x, int y, int width, int height);
// A picture as it was last drawn scaled: the halftone stretch's pixels at
// that size, kept by the picture's owner so that painting it again at the
// same size only copies them.
struct ANScaledPicture {
  LImage pixels;  // BGRA32, width x height
  int width = 0, height = 0;
};
// Draws an image (any RGB format) scaled into the rectangle. With a kept
// copy: made on the first draw at a size (the same pixels as the stretch
// onto the target), then copied.
void DrawImageScaled(HDC dc, LImage& image, int x, int y, int width, int height, ANScaledPicture* kept = nullptr);
