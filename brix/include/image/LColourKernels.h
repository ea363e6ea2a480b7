// Per-pixel colour kernels the video effects run on each frame: levels and
// tone-curve tables, a 3 x 3 colour matrix, chroma keying, a coloured frame,
// a lens (barrel) distortion, flattening transparency onto black, and small
// byte and histogram helpers. Operations with a status answer L_DONE,
// L_CANCELLED or L_FAILED.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gen/LResult.h"

class LCancelCheck;
class LImage;

// Brightness, contrast and gamma as lookup tables.
class LLevelsTable {
 public:
  // Rebuilt only when kind differs from the last kind built or the dirty
  // flag is set (which is then cleared). Kind 0 builds the 65,536-entry
  // RGB565 table, any other kind the 256-byte table.
  void Build(int kind);
  // The mapping of one 8-bit value under the current settings.
  uint8_t Map(int v) const;

  int32_t brightness = 0;  // added to each 8-bit value
  int32_t contrast = 0;    // percent offset: factor ((contrast + 100) / 100)^2
  double gamma = 1.0;
  uint8_t lastKind = 0xFF;  // none built yet (kinds are small numbers)
  uint8_t dirty = 1;
  std::unique_ptr<uint8_t[]> byteTable;     // 256 entries
  std::unique_ptr<uint16_t[]> rgb565Table;  // 65,536 entries
};

// The tone curve 256 x (1 - (1 - i / 256)^exponent); starts as the identity.
class LToneCurveTable {
 public:
  LToneCurveTable();
  // Rebuilt only when the exponent differs from the one built.
  void Build(double exponent);

  double exponent = 1.0;
  uint8_t table[256];
};

// Maps the colour (RGB formats) or luma (YUV formats) of every pixel through
// the table; palette images are replaced by their BGRA32 result. L_FAILED
// for an invalid image.
LResult ApplyToneCurve(const LToneCurveTable& table, LImage& image, LCancelCheck& cancel);

// Nine weights in 1/256: output red takes bytes 0, 3, 6 (of input red,
// green, blue), output green 1, 4, 7, output blue 2, 5, 8.
struct LColourMatrix {
  uint8_t weights[9] = {};
};

// Replaces red, green and blue by the matrix products (each capped at 255);
// alpha is kept. Formats other than 0..6 become BGRA32.
LResult ApplyColourMatrix(const LColourMatrix& matrix, LImage& image, LCancelCheck& cancel);

// The table of Saturation's spread: entry 256 x mean + value is a channel
// value's new value for the integer mean of a pixel's three channels, and
// 4 more bytes follow that may be read but are never used.
constexpr size_t kSpreadTableBytes = 256 * 256 + 4;
// Each of blue, green and red of count BGRA32 pixels becomes its entry in
// the table; alpha is kept.
void SpreadRowByTable(const uint8_t* table, uint8_t* row, int count);

// The Cb and Cr of a colour in integer arithmetic, as the chroma key uses them.
int32_t ChromaKeyCb(int blue, int green, int red);
int32_t ChromaKeyCr(int blue, int green, int red);

struct LChromaKey {
  // 0 the RGB distance, 1 the chroma distance, 2 the RGB distance for
  // greyish keys (channel spread below 5) and the chroma distance otherwise.
  void SetMode(int mode);
  // Thresholds 0..255 in the units of the current mode (set the mode first);
  // a pair with low >= high is turned into (high, low + 1) after capping both
  // at 254.
  void SetThresholds(int low, int high);

  uint8_t keyBlue = 0;
  uint8_t keyGreen = 0;
  uint8_t keyRed = 0;
  uint8_t mode = 1;  // 1 RGB distance, 0 chroma distance
  int32_t low = 0;
  int32_t high = 0;
  int32_t keyCb = 0;
  int32_t keyCr = 0;
};

// One BGRA pixel (4 bytes) through the key into out (may be the source).
void ApplyChromaKey(const LChromaKey& key, const uint8_t* source, uint8_t* out);

enum LFrameShapeKind : int32_t {
  L_FRAME_RECTANGLE = 1,  // and any other value not listed
  L_FRAME_ROUNDED = 2,
  L_FRAME_CIRCLE = 3,
  L_FRAME_DIAMOND = 4,
};

struct LFrameShape {
  double fraction = 0.0;  // frame width as a fraction of the smaller side
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  int32_t shape = L_FRAME_RECTANGLE;
};

// Paints every pixel outside the shape in the frame colour (alpha 255).
// RGB formats only; L_FAILED for others and for a fraction that is not a number.
LResult PaintFrame(LCancelCheck& cancel, const LFrameShape& frame, LImage& image);

struct LLensDistortion {
  float strength = 0.0f;  // positive: barrel; negative: pincushion
  float scale = 1.0f;
  uint8_t bilinear = 0;
};

// Writes the distorted source into the destination, which must have the
// source's size and format (an invalid destination gets pixels for its own
// header). Formats beyond 0..6 are worked on as BGRA32 and the destination
// then becomes BGRA32. Positions that fall outside the source leave the
// destination pixel as it was.
LResult ApplyLensDistortion(const LLensDistortion& parameters, LImage& destination, LImage& source);

// Formats 0 and 5: premultiplies every translucent pixel onto black and makes
// it opaque; format 3: transparent pixels become opaque black. Other valid
// images are left alone.
LResult MakeOpaqueOnBlack(LImage& image);

// ((255 - t) a + t b + 1) x 257 >> 16.
uint8_t MixBytes(uint8_t a, uint8_t b, uint8_t t);
// The overlay blend of a base byte a with b.
uint8_t OverlayByte(uint8_t a, uint8_t b);
// Over a 256-entry histogram: the first index 0..254 whose running count from
// 0 reaches n (255 when none or counts is null).
int FindLowPercentile(const uint32_t* counts, uint64_t n);
// The first index from 255 down to 1 whose running count from the top
// reaches n (0 when none or counts is null).
int FindHighPercentile(const uint32_t* counts, uint64_t n);
// The normal density e^(-x^2 / (2 sigma^2)) / (sqrt(2 pi) sigma).
double GaussianWeight(double x, double sigma);
// Length of the line break at text: 2 for CR LF or LF CR, 1 for a lone CR or
// LF, 0 for any other character, the terminator or null.
int LineBreakLength(const wchar_t* text);

struct LCurvePoint {
  int32_t x = 0;
  int32_t y = 0;
};

// A tone curve: its 256-entry table and its control points in ascending x.
// A new curve is the identity with the points (0, 0) and (255, 255).
class LCurve {
 public:
  LCurve();
  // Every entry maps to its own index.
  bool IsIdentity() const;
  // Inserts the point after every point whose x is at most x, so a point of
  // an equal x goes after the existing ones. The answer is valid until the
  // next change of the points.
  const LCurvePoint& AddPoint(int32_t x, int32_t y);
  // The same number of points, pairwise equal in x and y (the tables are not
  // compared).
  bool Equals(const LCurve& other) const;

  uint8_t table[256];
  std::vector<LCurvePoint> points;
};

// The centripetal Catmull-Rom segment through values p at knots t, evaluated
// at t (between t[1] and t[2]) by the pyramid of linear interpolations.
// Coinciding knots take the nearer value instead of dividing by zero.
double CatmullRomAt(const double knots[4], const double values[4], double t);

// Fills the table between p1 and p2 with the centripetal Catmull-Rom spline
// through the four points; nothing when p2.x < p1.x.
void BuildCurveSegment(LCurve& curve, const LCurvePoint& p0, const LCurvePoint& p1, const LCurvePoint& p2,
                       const LCurvePoint& p3);

// Walks `rows` rows of the image in the given orientation: red, green and
// blue pass through their channel tables (identity curves skipped), then
// through the master table unless it is the identity. Null curves count as
// the identity. Cancel checks after every row.
LResult ApplyCurves(const LCurve* master, const LCurve* red, const LCurve* green, const LCurve* blue, LImage& image,
                    LCancelCheck& cancel, int orientation, int rows);

// The raster placement routine lives with the renderer, above this library;
// the renderer installs it here. It copies the source pixels into the
// destination as the parameter block says and answers through status.
using LRasterPlacementFn = void (*)(LImage& destination, const void* parameters, int* status, LImage& source,
                                    int bytesPerPixel);
// Null uninstalls.
void SetRasterPlacement(LRasterPlacementFn placement);

// Runs the installed placement for two valid images of one format 0..5 with
// that format's pixel size (4, 3 or 2). False, with status 2, for other
// combinations or when no placement is installed.
bool RunRasterPlacement(LImage& source, int* status, const void* parameters, LImage& destination);

// A record of the fill and texture tables: a value (0 when made) and a byte
// (255 when made).
struct LByteValueRecord {
  int32_t value = 0;
  uint8_t byte = 255;
};

struct LByteValueArray {
  int32_t count = 0;
  std::unique_ptr<LByteValueRecord[]> records;
};

// n fresh records with their count; null for a negative n or without memory.
std::unique_ptr<LByteValueArray> AllocByteValueArray(int n);
// Frees the array's records and makes n fresh ones; false (and no records)
// for a negative n, a null array or without memory.
bool ReallocRecords(LByteValueArray* array, int n);
