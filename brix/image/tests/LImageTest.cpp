/*
 * Checks an image from its header to its pixels: the strides and sizes derived from the format,
 * the store that holds or borrows the memory, and the spans, iterators and copies that work on it.
 * A header can be set alone; the pixels are then made on first access, so tests that look for a
 * missing store do so before they ask for the bits. Later headers keep or replace that store by
 * its kind and size. Pixel access goes through a reader or writer chosen by format, which
 * exchanges words with alpha in the top byte and blue in the lowest.
 */
#include "image/LImage.h"

#include "gen/LStream.h"

#include "KRecordingCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Asking for the bits makes the pixels of a header-only image, so this must not come before a
// check that there is no store. The coordinates are not checked and must lie inside the image; the
// offsets are widened before they are multiplied.
uint32_t PixelAt(LImage& image, int x, int y) {
  return SelectPixelReader(image.format)(image.GetBits() + intptr_t(y) * image.stride0 +
                                         intptr_t(x) * GetPixelStep(image.format));
}

void FillNumbered(LImage& image) {
  uint8_t* bits = image.GetBits();
  // The first bytes are 1, 8, 15; since the step of 7 repeats only after 256 bytes, a copy from a
  // wrong offset is noticed.
  for (uint32_t i = 0; i < image.GetDataSize32(); ++i) bits[i] = static_cast<uint8_t>(i * 7 + 1);
}

TEST(LImageInfo, DefaultStridesAndDataSizes) {
  struct Case {
    int format, width, height;
    int stride0, stride1, stride2, chromaWidth, chromaHeight;
    uint64_t dataSize;
  } cases[] = {
      {L_PIXEL_FORMAT_BGRA32, 3, 2, 12, 0, 0, 2, 1, 24},
      {L_PIXEL_FORMAT_BGR24, 3, 2, 12, 0, 0, 2, 1, 24},   // 9 bytes rounded up to 12
      {L_PIXEL_FORMAT_RGB565, 3, 1, 8, 0, 0, 2, 1, 8},
      {L_PIXEL_FORMAT_INDEX4, 9, 1, 8, 0, 0, 5, 1, 8},    // 4.5 bytes -> 5 -> 8
      {L_PIXEL_FORMAT_INDEX8, 5, 2, 8, 0, 0, 3, 1, 16},
      {L_PIXEL_FORMAT_YUY2, 3, 2, 8, 0, 0, 2, 1, 16},
      {L_PIXEL_FORMAT_I420, 5, 3, 5, 3, 3, 3, 2, 27},
      {L_PIXEL_FORMAT_I420_FULL, 4, 4, 4, 2, 2, 2, 2, 24},
      {L_PIXEL_FORMAT_NV12, 4, 3, 0, 0, 0, 2, 2, 0},      // strides only given explicitly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    LImageInfo info;
    info.Init(c.format, c.width, c.height);
    // The RGB and index rows are padded to a multiple of 4 bytes, the I420 planes are not: 5 x 3
    // gives 5 x 3 + 3 x 2 + 3 x 2 = 27 bytes.
    EXPECT_EQ(info.stride0, c.stride0);
    EXPECT_EQ(info.stride1, c.stride1);
    EXPECT_EQ(info.stride2, c.stride2);
    // The chroma size is half the picture size rounded up, 3 giving 2, and is answered for RGB
    // formats too.
    EXPECT_EQ(info.GetChromaWidth1(), c.chromaWidth);
    EXPECT_EQ(info.GetChromaHeight(), c.chromaHeight);
    EXPECT_EQ(info.GetDataSize64(), c.dataSize);
    // A header without strides describes no pixels, so NV12 stays invalid until they are set.
    EXPECT_EQ(info.IsValid(), c.format != L_PIXEL_FORMAT_NV12);
  }
}

TEST(LImageInfo, NV12CountsEvenLumaRowsAndOversizedHeadersDoNotWrap) {
  LImage nv12;
  nv12.SetLayout(L_PIXEL_FORMAT_NV12, 4, 3, 4, 4, 0, 0);
  // The 3 luma rows count as 4, followed by 2 rows of U,V pairs.
  EXPECT_EQ(nv12.GetDataSize64(), 4u * 4 + 2 * 4);

  LImageInfo huge;
  huge.Init(L_PIXEL_FORMAT_BGRA32, 40000, 40000);
  EXPECT_EQ(huge.GetDataSize64(), 6400000000u);
  // 40000 x 40000 x 4 does not fit in 32 bits. The short form answers 0, not the wrapped
  // 2105032704, which would pass for a plausible size and give a store far too small.
  EXPECT_EQ(huge.GetDataSize(), 0u);
  LImage image;
  // A failed creation also resets the header, so no size is left that the image has no pixels for.
  EXPECT_FALSE(image.Create(huge));
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(image.format, L_PIXEL_FORMAT_NONE);
}

TEST(LImageInfo, AspectAndDisplaySize) {
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGRA32, 720, 576);
  // The ratio is stored reduced: 4:6 becomes 2:3.
  info.SetPixelAspect(4, 6);
  EXPECT_EQ(info.aspectNumerator, 2);
  EXPECT_EQ(info.aspectDenominator, 3);
  // A term that is zero or negative is ignored and the former ratio stays.
  info.SetPixelAspect(0, 5);
  info.SetPixelAspect(5, -1);
  EXPECT_EQ(info.aspectNumerator, 2);
  EXPECT_EQ(info.aspectDenominator, 3);
  // Narrow pixels stretch the height, wide pixels the width.
  EXPECT_EQ(info.GetDisplayWidth(), 720);
  // 576 x 3 / 2 = 864; below, 720 x 16 / 15 = 768. One side is stretched and the other kept, so
  // the picture is never shown smaller than its pixels.
  EXPECT_EQ(info.GetDisplayHeight(), 864);
  info.SetPixelAspect(16, 15);
  EXPECT_EQ(info.GetDisplayWidth(), 768);
  EXPECT_EQ(info.GetDisplayHeight(), 576);
  // Writing the field directly gets round the check in SetPixelAspect, so the display sizes must
  // cope with a zero denominator themselves; they fall back to the plain size.
  info.aspectDenominator = 0;
  EXPECT_EQ(info.GetDisplayWidth(), 720);
  EXPECT_EQ(info.GetDisplayHeight(), 576);
}

TEST(LImage, DefaultImageIsEmpty) {
  LImage image;
  EXPECT_EQ(image.format, L_PIXEL_FORMAT_NONE);
  EXPECT_EQ(image.aspectNumerator, 1);
  EXPECT_EQ(image.aspectDenominator, 1);
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(image.GetBits(), nullptr);
  EXPECT_EQ(image.GetPlane1(), nullptr);
  LPixelSpan span;
  EXPECT_FALSE(span.AttachReadOnly(image));
  // A span that failed to attach is out of range at once, so a row loop over it does not run.
  EXPECT_FALSE(span.IsInRange());
  LPixelIterator it;
  EXPECT_FALSE(it.AttachForRead(image, 0));
  EXPECT_EQ(it.total, 0);
  // Reading without an attached image yields a marker colour and touches no memory.
  EXPECT_EQ(it.Read(), L_OPAQUE_MAGENTA);
}

TEST(LImage, HeapStoresAreAlignedAndCleared) {
  for (int format : {0, 1, 2, 7, 8, 11}) {
    SCOPED_TRACE(format);
    LImage image;
    ASSERT_TRUE(image.Allocate(format, 37, 5));
    // The 64-byte alignment holds whatever the format and the odd width of 37.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.GetBits()) % 64, 0u);
    const uint8_t* bits = image.GetBits();
    const std::vector<uint8_t> zeros(image.GetDataSize32(), 0);
    EXPECT_EQ(memcmp(bits, zeros.data(), zeros.size()), 0);
  }
}

TEST(LImage, PixelsOfAHeaderOnlyImageAppearAsOpaqueMagenta) {
  struct Case {
    int format;
    uint32_t expected;
  } cases[] = {
      {L_PIXEL_FORMAT_BGRA32, 0xFFFF00FF}, {L_PIXEL_FORMAT_BGR24, 0xFFFF00FF},
      {L_PIXEL_FORMAT_RGB565, 0xFFFF00FF}, {L_PIXEL_FORMAT_ARGB1555, 0xFFFF00FF},
      {L_PIXEL_FORMAT_RGBA32, 0xFFFF00FF}, {L_PIXEL_FORMAT_INDEX8, 0xFF0000FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    LImageInfo info;
    info.Init(c.format, 3, 2);
    LImage image(info, false);
    // There is no store until the next line asks for the bits, which makes and fills one.
    EXPECT_EQ(image.GetStore(), nullptr);
    ASSERT_NE(image.GetBits(), nullptr);
    EXPECT_TRUE(image.IsValid());
    // Magenta stands for pixels that were never supplied. An INDEX8 pixel is filled with index
    // 0xFF, which its reader returns in the blue byte, hence 0xFF0000FF.
    EXPECT_EQ(PixelAt(image, 0, 0), c.expected);
    EXPECT_EQ(PixelAt(image, 2, 1), c.expected);
  }
  // YUV formats take magenta's studio-range samples.
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_I420, 3, 3);
  LImage yuv(info, false);
  ASSERT_NE(yuv.GetBits(), nullptr);
  EXPECT_EQ(yuv.GetBits()[0], 106);  // Y of (255, 0, 255)
  // A 3 x 3 picture has 2 x 2 chroma samples, so index 3 is the last one and the fill has reached
  // the end of the plane.
  EXPECT_EQ(yuv.GetPlane1()[3], 202);
  EXPECT_EQ(yuv.GetPlane2()[3], 222);
}

TEST(LImage, FirstFillStaysInsideTheStoreOfItsHeader) {
  // Headers whose stride is shorter than the pixels of a row: the store
  // holds stride x rows bytes, and the fill must not run past them into the
  // heap block's alignment slack (cleared when the block is made).
  struct Case {
    int format, width, height, stride0;
  } cases[] = {
      {L_PIXEL_FORMAT_BGRA32, 5, 1, 19}, {L_PIXEL_FORMAT_RGB565, 5, 2, 9}, {L_PIXEL_FORMAT_BGR24, 3, 1, 8},
      {L_PIXEL_FORMAT_YUY2, 3, 1, 6},    {L_PIXEL_FORMAT_YUY2, 5, 2, 10},  {L_PIXEL_FORMAT_INDEX8, 4, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << ": " << c.width << " x " << c.height << ", stride " << c.stride0);
    LImageInfo info;
    info.Init(c.format, c.width, c.height);
    // Set after Init, which would otherwise replace it with the default: 19 bytes here where 5
    // pixels of 4 bytes need 20.
    info.stride0 = c.stride0;
    LImage image(info, false);
    ASSERT_NE(image.GetBits(), nullptr);
    const auto* store = static_cast<const LHeapImageStore*>(image.GetStore());
    ASSERT_EQ(store->capacity, uint32_t(c.stride0 * c.height));
    const uint8_t* end = store->data + store->capacity;
    // The raw block is 64 bytes longer than the capacity, which leaves room to move the data up to
    // an aligned address. What lies between the end of the data and the end of the block is the
    // slack.
    const uint8_t* blockEnd = static_cast<const uint8_t*>(store->raw) + store->capacity + 64;
    ASSERT_LT(end, blockEnd);
    // Each slack byte must still be zero; a single fill byte past the capacity lowers the count.
    EXPECT_EQ(std::count(end, blockEnd, 0), blockEnd - end);
  }
}

TEST(LImage, PlaceholderStoreIsReplacedByZeroedPixels) {
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGRA32, 2, 2);
  LImage image;
  // The image takes over the store made here and deletes it when it is replaced.
  image.AttachStore(info, new LImageStore(L_IMAGE_STORE_PLACEHOLDER));
  // A placeholder gives way to cleared pixels, not to the magenta fill of a header that has no
  // store at all.
  ASSERT_TRUE(image.EnsureBits());
  EXPECT_EQ(image.GetStore()->kind, L_IMAGE_STORE_HEAP);
  EXPECT_EQ(PixelAt(image, 1, 1), 0u);
}

TEST(LImage, RecreatingKeepsTheStoreDownToHalfItsPlaneBytes) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_INDEX8, 100, 10));  // 1000 bytes of plane 0
  const LImageStore* store = image.GetStore();
  // A mark that survives only if the old store is kept; it is written again before each later
  // change.
  image.GetBits()[0] = 42;

  LImageInfo half;
  half.Init(L_PIXEL_FORMAT_INDEX8, 100, 5);  // exactly half
  ASSERT_TRUE(image.Create(half));
  EXPECT_EQ(image.GetStore(), store);
  EXPECT_EQ(image.GetBits()[0], 42);  // contents are kept with the store
  EXPECT_EQ(image.height, 5);

  // Freed and new blocks may share an address: a new store shows as cleared
  // pixels and its own capacity.
  const auto capacity = [&image] {
    return static_cast<const LHeapImageStore*>(image.GetStore())->capacity;
  };
  // The fit is measured against the current plane (500 bytes), not the
  // store's capacity: growing back takes a new store.
  LImageInfo full;
  full.Init(L_PIXEL_FORMAT_INDEX8, 100, 10);
  ASSERT_TRUE(image.Create(full));
  EXPECT_EQ(capacity(), 1000u);
  EXPECT_EQ(image.GetBits()[0], 0);
  image.GetBits()[0] = 42;
  LImageInfo belowHalf;  // 4 x 124 = 496 < 500
  belowHalf.Init(L_PIXEL_FORMAT_INDEX8, 124, 4);
  ASSERT_TRUE(image.Create(belowHalf));
  // 496 is below half of the current 1000 bytes, so the large block is given up and does not stay
  // tied to a small picture.
  EXPECT_EQ(capacity(), 496u);
  EXPECT_EQ(image.GetBits()[0], 0);

  image.GetBits()[0] = 42;
  LImageInfo larger;
  larger.Init(L_PIXEL_FORMAT_INDEX8, 124, 5);
  ASSERT_TRUE(image.Create(larger));
  // 620 bytes do not fit into 496, so this store is replaced because it is too small.
  EXPECT_EQ(capacity(), 620u);
  EXPECT_EQ(image.GetBits()[0], 0);
}

TEST(LImage, HeapStoreReuseRule) {
  LHeapImageStore store(1001);
  // The lower bound is half the capacity rounded down, 1001 / 2 = 500, and the upper bound is the
  // capacity itself.
  EXPECT_FALSE(store.CanReuse(L_IMAGE_STORE_HEAP, 499));
  EXPECT_TRUE(store.CanReuse(L_IMAGE_STORE_HEAP, 500));
  EXPECT_TRUE(store.CanReuse(L_IMAGE_STORE_HEAP, 1001));
  EXPECT_FALSE(store.CanReuse(L_IMAGE_STORE_HEAP, 1002));
  // The size would fit; the kind alone refuses it.
  EXPECT_FALSE(store.CanReuse(L_IMAGE_STORE_BORROWED, 1000));
  LHeapImageStore empty(0);
  EXPECT_EQ(empty.data, nullptr);
}

TEST(LImage, ComStoreHoldsItsObjectUntilItGoes) {
  uint8_t pixels[16] = {};
  LComPtr<LMemoryReadStream> object(new LMemoryReadStream(pixels, sizeof pixels));
  // For a COM store the value compared is the address of the object's IUnknown, not a size as with
  // heap stores, nor the address of the pixels.
  IUnknown* identity = static_cast<IStream*>(object.Get());
  {
    LComImageStore store(object.Get(), pixels);
    EXPECT_EQ(object->RefCount(), 2);  // one reference of its own
    EXPECT_EQ(store.data, pixels);
    EXPECT_TRUE(store.CanReuse(L_IMAGE_STORE_COM, reinterpret_cast<uintptr_t>(identity)));
    EXPECT_FALSE(store.CanReuse(L_IMAGE_STORE_COM, reinterpret_cast<uintptr_t>(pixels)));
    EXPECT_FALSE(store.CanReuse(L_IMAGE_STORE_HEAP, reinterpret_cast<uintptr_t>(identity)));
  }
  EXPECT_EQ(object->RefCount(), 1);  // released once with the store
  // Without an object there is no reference to hold or release.
  LComImageStore none(nullptr, pixels);
  EXPECT_FALSE(none.held);
}

TEST(LImage, SetInfoKeepsTheStoreOnlyWhenItCanServe) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 4));
  const LImageStore* store = image.GetStore();
  LImageInfo same;
  same.Init(L_PIXEL_FORMAT_BGRA32, 4, 4);
  same.resolutionX = 3780;
  // Only the resolution differs, so the same 64 bytes can serve the new header.
  image.SetInfo(same);
  EXPECT_EQ(image.GetStore(), store);
  EXPECT_EQ(image.resolutionX, 3780);

  LImageInfo bigger;
  bigger.Init(L_PIXEL_FORMAT_BGRA32, 8, 8);
  image.SetInfo(bigger);
  // 8 x 8 x 4 = 256 bytes exceed the old 64, so the store is dropped and the image is left with
  // its header alone.
  EXPECT_EQ(image.GetStore(), nullptr);
  EXPECT_EQ(image.width, 8);
  EXPECT_NE(image.GetBits(), nullptr);  // made on first access
}

TEST(LImage, MoveFromABorrowedStoreCopies) {
  uint8_t frame[2 * 2 * 4];
  for (int i = 0; i < 16; ++i) frame[i] = static_cast<uint8_t>(i);
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGRA32, 2, 2);
  LImage source;
  // The store points at the caller's array and does not own it, so the array has to outlive the
  // image.
  source.AttachStore(info, new LBorrowedImageStore(frame));
  LImage destination;
  // The destination may live longer than the borrowed memory, so it gets a heap copy, while the
  // source is emptied as in any move.
  source.MoveTo(destination);
  EXPECT_FALSE(source.IsValid());
  EXPECT_EQ(source.GetStore(), nullptr);
  ASSERT_TRUE(destination.IsValid());
  EXPECT_EQ(destination.GetStore()->kind, L_IMAGE_STORE_HEAP);
  EXPECT_NE(destination.GetBits(), frame);
  EXPECT_EQ(memcmp(destination.GetBits(), frame, 16), 0);

  // A heap store moves as it is.
  const LImageStore* store = destination.GetStore();
  LImage third;
  destination.MoveTo(third);
  EXPECT_EQ(third.GetStore(), store);
  // The source must give up its header too, or it would describe pixels that it no longer has.
  EXPECT_EQ(destination.format, L_PIXEL_FORMAT_NONE);
}

TEST(LImage, SwapWithABorrowedStoreExchangesContents) {
  uint8_t frame[4 * 1 * 4];
  memset(frame, 0x11, sizeof(frame));
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGRA32, 4, 1);
  LImage borrowed;
  borrowed.AttachStore(info, new LBorrowedImageStore(frame));
  LImage heap;
  // A row of 2 x 3 = 6 bytes is padded to 8, so the contents differ from the borrowed image in
  // format, size and stride.
  ASSERT_TRUE(heap.Allocate(L_PIXEL_FORMAT_BGR24, 2, 3));
  memset(heap.GetBits(), 0x22, heap.GetDataSize32());

  borrowed.Swap(heap);
  EXPECT_EQ(borrowed.format, L_PIXEL_FORMAT_BGR24);
  EXPECT_EQ(borrowed.width, 2);
  // Byte 5 is the last pixel byte of the first row, just before the padding.
  EXPECT_EQ(borrowed.GetBits()[5], 0x22);
  EXPECT_EQ(heap.format, L_PIXEL_FORMAT_BGRA32);
  EXPECT_EQ(heap.width, 4);
  EXPECT_EQ(heap.GetBits()[15], 0x11);
  EXPECT_NE(heap.GetBits(), frame);  // the borrowed memory is never handed over
  EXPECT_EQ(heap.GetStore()->kind, L_IMAGE_STORE_HEAP);

  // Two movable stores are simply exchanged.
  const LImageStore* a = borrowed.GetStore();
  const LImageStore* b = heap.GetStore();
  // The first swap left both images with heap stores, so now the pointers can change sides and no
  // pixels are copied.
  borrowed.Swap(heap);
  EXPECT_EQ(borrowed.GetStore(), b);
  EXPECT_EQ(heap.GetStore(), a);
}

TEST(LImage, AssignAndCopyPixels) {
  LImage source;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_I420, 5, 3));
  FillNumbered(source);
  LImage copy;
  // An image without pixels cannot be assigned.
  EXPECT_FALSE(copy.Assign(LImage()));
  ASSERT_TRUE(copy.Assign(source));
  EXPECT_EQ(memcmp(copy.GetBits(), source.GetBits(), source.GetDataSize32()), 0);

  // Different strides: each plane row by row.
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_I420, 5, 3);
  LImage wide;
  ASSERT_TRUE(wide.CreateWithStrides(info, 16, 8, 8));
  // The source has strides of 5, 3 and 3 bytes, so one block copy would misplace each row after
  // the first.
  ASSERT_TRUE(LImage::CopyPixels(wide, source));
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(memcmp(wide.GetBits() + row * 16, source.GetBits() + row * 5, 5), 0);
  // Three picture rows have two chroma rows, and five columns have three samples in each.
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(memcmp(wide.GetPlane1() + row * 8, source.GetPlane1() + row * 3, 3), 0);
    EXPECT_EQ(memcmp(wide.GetPlane2() + row * 8, source.GetPlane2() + row * 3, 3), 0);
  }

  // A chroma stride narrower than its row refuses the copy.
  wide.stride2 = 2;
  EXPECT_FALSE(LImage::CopyPixels(wide, source));

  // NV12 with different strides: the luma rows and the U,V pair rows.
  LImage nv12, paddedNv12;
  // The strides are given explicitly because Init leaves them at 0 for NV12.
  nv12.SetLayout(L_PIXEL_FORMAT_NV12, 5, 3, 5, 6, 0, 0);
  paddedNv12.SetLayout(L_PIXEL_FORMAT_NV12, 5, 3, 8, 8, 0, 0);
  // Slicing takes only the header from each image, so Create works from a header apart from the
  // image it changes.
  LImageInfo nv12Header = nv12, paddedHeader = paddedNv12;
  ASSERT_TRUE(nv12.Create(nv12Header));
  ASSERT_TRUE(paddedNv12.Create(paddedHeader));
  FillNumbered(nv12);
  ASSERT_TRUE(LImage::CopyPixels(paddedNv12, nv12));
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(memcmp(paddedNv12.GetBits() + row * 8, nv12.GetBits() + row * 5, 5), 0);
  // Five columns need three U,V pairs, so 6 bytes count in each row; the other two of the wider
  // stride are padding.
  for (int row = 0; row < 2; ++row)
    EXPECT_EQ(memcmp(paddedNv12.GetPlane1() + row * 8, nv12.GetPlane1() + row * 6, 6), 0);

  LImage other;
  ASSERT_TRUE(other.Allocate(L_PIXEL_FORMAT_I420, 4, 3));
  // Format and height agree; the width alone makes the copy impossible, since CopyPixels neither
  // crops nor scales.
  EXPECT_FALSE(LImage::CopyPixels(other, source));
  EXPECT_TRUE(LImage::CopyPixels(source, source));
}

// A BGRA32 image of width x height with the given stride whose pixel bytes
// count up from `first` and whose padding bytes hold 0xEE.
void MakeNumberedBgra(LImage& image, int width, int height, int stride, uint8_t first) {
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGRA32, width, height);
  ASSERT_TRUE(image.CreateWithStrides(info, stride, 0, 0));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.GetBits() + y * stride;
    memset(row, 0xEE, size_t(stride));
    // The stride must hold width x 4 bytes, or this loop runs into the next row. Rows start 40
    // apart, so up to 10 pixels no value of one row appears in the next unless the bytes wrap.
    for (int i = 0; i < width * 4; ++i) row[i] = uint8_t(first + y * 40 + i);
  }
}

// A snapshot that includes the row padding, so that a comparison also catches writes between the
// rows.
std::vector<uint8_t> BytesOf(LImage& image) {
  return std::vector<uint8_t>(image.GetBits(), image.GetBits() + image.GetDataSize32());
}

TEST(LImageOpaque, CopyBGRA32OpaqueKeepsColoursAndRaisesAlpha) {
  // Source rows of 3 pixels padded to 20 bytes, destination rows padded to
  // 16: colours copied, alpha 255, the destination's padding left alone.
  LImage source, destination;
  MakeNumberedBgra(source, 3, 2, 20, 0);
  source.GetBits()[3] = 0;  // alphas of 0, 1 and 255 among the numbers
  source.GetBits()[7] = 1;
  // Row 1 starts at byte 20, and byte 11 of it is the alpha of the third pixel.
  source.GetBits()[20 + 11] = 255;
  MakeNumberedBgra(destination, 3, 2, 16, 200);
  const std::vector<uint8_t> sourceBefore = BytesOf(source);
  // The strides of 20 and 16 force a row by row copy; taking one stride for both would shift the
  // second row.
  EXPECT_EQ(CopyBGRA32Opaque(source, destination), L_DONE);
  EXPECT_EQ(BytesOf(source), sourceBefore);
  const std::vector<uint8_t> expected = {
      0,  1,  2,  255, 4,  5,  6,  255, 8,  9,  10, 255, 0xEE, 0xEE, 0xEE, 0xEE,
      40, 41, 42, 255, 44, 45, 46, 255, 48, 49, 50, 255, 0xEE, 0xEE, 0xEE, 0xEE,
  };
  EXPECT_EQ(BytesOf(destination), expected);

  // A destination without pixels gets them for its own header, here with
  // unpadded rows.
  LImage fresh;
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGRA32, 3, 2);
  fresh.SetInfo(info);
  ASSERT_EQ(fresh.GetStore(), nullptr);
  EXPECT_EQ(CopyBGRA32Opaque(source, fresh), L_DONE);
  ASSERT_TRUE(fresh.IsValid());
  EXPECT_EQ(fresh.stride0, 12);
  EXPECT_EQ(BytesOf(fresh), (std::vector<uint8_t>{0,  1,  2,  255, 4,  5,  6,  255, 8,  9,  10, 255,
                                                  40, 41, 42, 255, 44, 45, 46, 255, 48, 49, 50, 255}));

  // In place.
  EXPECT_EQ(CopyBGRA32Opaque(source, source), L_DONE);
  EXPECT_EQ(source.GetBits()[3], 255);
  // Byte 7 of row 1 is the second pixel's alpha, which shows that the work in place followed the
  // stride of 20; byte 2 below is a colour and stays.
  EXPECT_EQ(source.GetBits()[20 + 7], 255);
  EXPECT_EQ(source.GetBits()[2], 2);
}

TEST(LImageOpaque, CopyBGRA32OpaqueRefusesAndWritesNothing) {
  // Each case names what it breaks; the destination's bytes sit between
  // guard bytes and must all stay as they were.
  struct Case {
    const char* what;
    int sourceFormat, sourceWidth, sourceStride;  // stride 0: default; format -1: no pixels
    int format, width, stride;                    // the destination's header
  } cases[] = {
      {"source without pixels", -1, 3, 0, L_PIXEL_FORMAT_BGRA32, 3, 12},
      {"sizes differ", L_PIXEL_FORMAT_BGRA32, 4, 0, L_PIXEL_FORMAT_BGRA32, 3, 12},
      {"source not BGRA32", L_PIXEL_FORMAT_RGBA32, 3, 0, L_PIXEL_FORMAT_BGRA32, 3, 12},
      {"destination not BGRA32", L_PIXEL_FORMAT_BGRA32, 3, 0, L_PIXEL_FORMAT_RGBA32, 3, 12},
      {"destination BGR24", L_PIXEL_FORMAT_BGRA32, 3, 0, L_PIXEL_FORMAT_BGR24, 3, 12},
      {"destination stride a byte short", L_PIXEL_FORMAT_BGRA32, 3, 0, L_PIXEL_FORMAT_BGRA32, 3, 11},
      {"destination stride negative", L_PIXEL_FORMAT_BGRA32, 3, 0, L_PIXEL_FORMAT_BGRA32, 3, -12},
      {"source stride a byte short", L_PIXEL_FORMAT_BGRA32, 3, 11, L_PIXEL_FORMAT_BGRA32, 3, 12},
  };
  constexpr size_t kGuard = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LImage source;
    // With format -1 the source stays as constructed, without header or pixels.
    if (c.sourceFormat >= 0) {
      LImageInfo info;
      // Both images are 2 rows high, so in the case of differing sizes it is the width that
      // differs.
      info.Init(c.sourceFormat, c.sourceWidth, 2);
      ASSERT_TRUE(source.CreateWithStrides(info, c.sourceStride, 0, 0));
    }
    LImageInfo header;
    header.Init(c.format, c.width, 2);
    header.stride0 = c.stride;
    // The image begins 64 bytes into the block, so a write before, inside or behind its pixels
    // changes the 0x5A pattern.
    std::vector<uint8_t> memory(header.GetDataSize64() + 2 * kGuard, 0x5A);
    LImage destination;
    // The image deletes the store but not the vector's memory. The vector is declared first and is
    // therefore destroyed after the image.
    destination.AttachStore(header, new LBorrowedImageStore(memory.data() + kGuard));
    const std::vector<uint8_t> before = memory;
    EXPECT_EQ(CopyBGRA32Opaque(source, destination), L_FAILED);
    EXPECT_TRUE(memory == before);
  }
  // A destination without pixels whose header cannot have them.
  LImage source, headerOnly;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 2));
  LImageInfo none;
  // With no format there is no pixel size to make a store from, so here the copy cannot create the
  // destination's pixels.
  none.InitPlain(L_PIXEL_FORMAT_NONE, 3, 2);
  headerOnly.SetInfo(none);
  EXPECT_EQ(CopyBGRA32Opaque(source, headerOnly), L_FAILED);
  EXPECT_EQ(headerOnly.GetStore(), nullptr);
}

TEST(LImageOpaque, MakeOpaqueCopyByFormat) {
  // BGRA32 with alpha 0 everywhere: the same colours, opaque.
  LImage source, destination;
  MakeNumberedBgra(source, 3, 2, 12, 0);
  // The alpha bytes are at 3, 7 and so on up to 23; a plain copy would leave the picture wholly
  // transparent.
  for (int i = 3; i < 24; i += 4) source.GetBits()[i] = 0;
  ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 2));
  ktest::RecordingCheck check;
  EXPECT_EQ(MakeOpaqueCopy(source, check, destination), L_DONE);
  std::vector<uint8_t> expected = BytesOf(source);
  for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
  EXPECT_EQ(BytesOf(destination), expected);
  // Success reports progress exactly once, as complete.
  EXPECT_EQ(check.progress, std::vector<double>{1.0});

  // Formats 1 to 5 are copied as they are, each image by its own stride.
  for (int format = 1; format <= 5; ++format) {
    SCOPED_TRACE(format);
    LImage from, to;
    LImageInfo info;
    info.Init(format, 5, 3);
    // The strides of 24 and 20 both hold 5 pixels of up to 4 bytes; they differ so that only a
    // copy by rows can succeed.
    ASSERT_TRUE(from.CreateWithStrides(info, 24, 0, 0));
    ASSERT_TRUE(to.CreateWithStrides(info, 20, 0, 0));
    for (uint32_t i = 0; i < from.GetDataSize32(); ++i) from.GetBits()[i] = uint8_t(i * 11 + 3);
    ktest::RecordingCheck copyCheck;
    EXPECT_EQ(MakeOpaqueCopy(from, copyCheck, to), L_DONE);
    // Only the pixel bytes are compared, since the padding of the destination is not part of the
    // picture.
    const int rowBytes = 5 * GetPixelStep(format);
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(memcmp(to.GetBits() + y * 20, from.GetBits() + y * 24, size_t(rowBytes)), 0) << "row " << y;
    EXPECT_EQ(copyCheck.progress, std::vector<double>{1.0});
    EXPECT_EQ(MakeOpaqueCopy(from, copyCheck, from), L_DONE);  // onto itself: nothing to do
  }

  // Cancelled before any work: the destination is left as it was.
  LImage untouched;
  MakeNumberedBgra(untouched, 3, 2, 12, 100);
  const std::vector<uint8_t> before = BytesOf(untouched);
  ktest::RecordingCheck cancelled;
  cancelled.cancelled = true;
  EXPECT_EQ(MakeOpaqueCopy(source, cancelled, untouched), L_CANCELLED);
  EXPECT_EQ(BytesOf(untouched), before);
  // A cancelled copy must not report itself as complete.
  EXPECT_TRUE(cancelled.progress.empty());

  // Failures: formats past 5, images that are not valid, copies that cannot be made.
  for (int format = 6; format < L_PIXEL_FORMAT_COUNT; ++format) {
    SCOPED_TRACE(format);
    LImage from, to;
    LImageInfo info;
    info.Init(format, 4, 2);
    // Init gives NV12 no strides, and without them Create would fail before the copy is tried.
    if (format == L_PIXEL_FORMAT_NV12) info.stride0 = info.stride1 = 4;
    ASSERT_TRUE(from.Create(info));
    ASSERT_TRUE(to.Create(info));
    ktest::RecordingCheck never;
    // Both images are valid and have the same header, so the format is the only ground for the
    // failure.
    EXPECT_EQ(MakeOpaqueCopy(from, never, to), L_FAILED);
  }
  ktest::RecordingCheck never;
  LImage empty, headerOnly, bgr, rgb565;
  EXPECT_EQ(MakeOpaqueCopy(empty, never, untouched), L_FAILED);
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGRA32, 3, 2);
  headerOnly.SetInfo(info);
  // This copy does not make pixels for a header-only destination, although CopyBGRA32Opaque does.
  EXPECT_EQ(MakeOpaqueCopy(source, never, headerOnly), L_FAILED);
  ASSERT_TRUE(bgr.Allocate(L_PIXEL_FORMAT_BGR24, 3, 2));
  ASSERT_TRUE(rgb565.Allocate(L_PIXEL_FORMAT_RGB565, 3, 2));
  EXPECT_EQ(MakeOpaqueCopy(bgr, never, rgb565), L_FAILED);  // CopyPixels copies one format only
  EXPECT_EQ(MakeOpaqueCopy(source, never, bgr), L_FAILED);
  EXPECT_EQ(BytesOf(untouched), before);
}

TEST(LImage, PlaneAddressesAndSpans) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_I420, 5, 3));
  uint8_t* bits = image.GetBits();
  // The planes follow each other without gaps: 5 x 3 = 15 luma bytes, then 3 x 2 = 6 for the first
  // chroma plane.
  EXPECT_EQ(image.GetPlane1(), bits + 15);
  EXPECT_EQ(image.GetPlane2(), bits + 15 + 6);
  EXPECT_EQ(image.GetLastRow(), bits + 10);
  LPixelSpan span;
  ASSERT_TRUE(image.GetPlane2Span(&span));
  EXPECT_EQ(span.first, bits + 21);
  // The last pointer marks the start of the last row, not the end of the plane: 21 + 3 = 24. It is
  // still in range, so the loop below counts both rows.
  EXPECT_EQ(span.last, bits + 24);
  int rows = 0;
  for (; span.IsInRange(); span.Advance()) ++rows;
  EXPECT_EQ(rows, 2);

  // A table of three plane addresses (layout 1).
  uint8_t y[20], u[6], v[6];
  uint8_t* table[3] = {y, u, v};
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_I420, 4, 4);
  // With layout 1 the store's data is a table of plane addresses, not pixels, so the planes may
  // lie anywhere and the getters look them up.
  info.layout = 1;
  LImage planes;
  planes.AttachStore(info, new LBorrowedImageStore(table));
  EXPECT_EQ(planes.GetBits(), y);
  EXPECT_EQ(planes.GetPlane1(), u);
  EXPECT_EQ(planes.GetPlane2(), v);

  LImage nv12;
  nv12.SetLayout(L_PIXEL_FORMAT_NV12, 4, 3, 4, 4, 0, 0);
  LImageInfo header = nv12;
  ASSERT_TRUE(nv12.Create(header));
  EXPECT_EQ(nv12.GetPlane1(), nv12.GetBits() + 16);  // four luma rows
}

TEST(LPixelIterator, VisitingOrderOfEveryOrientation) {
  // A 3 x 2 INDEX8 image whose pixels hold x + 10 y.
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_INDEX8, 3, 2));
  // The units digit gives the column and the tens digit the row, which makes the orders below
  // readable: orientation 1 starts 2, 12, 1, so it takes the columns from the right, each from top
  // to bottom.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) image.GetBits()[y * image.stride0 + x] = uint8_t(x + 10 * y);
  const std::vector<int> orders[8] = {
      {0, 1, 2, 10, 11, 12}, {2, 12, 1, 11, 0, 10}, {12, 11, 10, 2, 1, 0}, {10, 0, 11, 1, 12, 2},
      {0, 10, 1, 11, 2, 12}, {10, 11, 12, 0, 1, 2}, {12, 2, 11, 1, 10, 0}, {2, 1, 0, 12, 11, 10},
  };
  for (int o = 0; o < 8; ++o) {
    SCOPED_TRACE(o);
    LPixelIterator it;
    ASSERT_TRUE(it.AttachForRead(image, o));
    EXPECT_EQ(it.total, 6);
    std::vector<int> seen;
    for (; !it.AtEnd(); it.Next()) seen.push_back(int(it.Read() & 0xFF));
    EXPECT_EQ(seen, orders[o]);
    // Walking back retraces the same pixels.
    for (int i = 5; i >= 0; --i) {
      // The loop above ended one past the last pixel, so the step back comes before the read.
      it.Prev();
      EXPECT_EQ(int(it.Read() & 0xFF), orders[o][i]);
    }
    it.Prev();
    // Stepping back from the first pixel gives -1 and does not wrap to the end.
    EXPECT_EQ(it.index, -1);
    it.MoveTo(1, 1);
    // A run is a row of 3 pixels or a column of 2, depending on the orientation. Position 1 of run
    // 1 is thus visit 4 or visit 3; orientations 0 and 1 both find pixel 11 there.
    EXPECT_EQ(int(it.Read() & 0xFF), orders[o][it.runLength + 1]);
  }
}

TEST(LPixelIterator, RectanglesMustLieInsideTheImage) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 4));
  LPixelIterator it;
  // 1 + 3 = 4 touches the far edges and is still inside.
  EXPECT_TRUE(it.AttachRectForRead(image, 1, 1, 3, 3, 0));
  EXPECT_EQ(it.total, 9);
  struct Rect {
    int x, y, w, h;
  } bad[] = {{-1, 0, 2, 2}, {0, 0, 5, 1}, {3, 3, 2, 1}, {0, 0, 0, 3}, {0, 0, -2, 2}};
  for (const Rect& r : bad) {
    // The same iterator was attached before; a failed attach must also drop that earlier state, or
    // reads would go on in the old rectangle.
    EXPECT_FALSE(it.AttachRectForRead(image, r.x, r.y, r.w, r.h, 0));
    EXPECT_EQ(it.total, 0);
    EXPECT_EQ(it.Read(), L_OPAQUE_MAGENTA);
  }
  // Writing through a rectangle touches only the rectangle.
  memset(image.GetBits(), 0, image.GetDataSize32());
  ASSERT_TRUE(it.AttachRect(image, 2, 1, 2, 2));
  // Writes the four pixels in columns 2 and 3 of rows 1 and 2.
  for (; !it.AtEnd(); it.Next()) it.Write(0x80402010);
  EXPECT_EQ(PixelAt(image, 1, 1), 0u);
  EXPECT_EQ(PixelAt(image, 2, 1), 0x80402010u);
  EXPECT_EQ(PixelAt(image, 3, 2), 0x80402010u);
  EXPECT_EQ(PixelAt(image, 3, 3), 0u);
  uint32_t words[4] = {};
  // This rectangle overlaps the written one in row 2 only: word 1 is pixel (3, 2), written, and
  // word 2 is pixel (2, 3), still zero.
  ASSERT_TRUE(it.AttachRectForRead(image, 2, 2, 2, 2, 0));
  EXPECT_EQ(it.ReadPixels(words, 4), 4);
  EXPECT_EQ(words[1], 0x80402010u);
  EXPECT_EQ(words[2], 0u);
}

TEST(LPixelIterator, ReadersAndWritersOfEachFormat) {
  struct Case {
    int format;
    std::vector<uint8_t> bytes;  // the stored pixel
    uint32_t read;               // what the reader yields
    uint32_t written;            // what writing 0x80C06030 and reading back yields
  } cases[] = {
      {L_PIXEL_FORMAT_BGRA32, {1, 2, 3, 4}, 0x04030201, 0x80C06030},
      {L_PIXEL_FORMAT_BGR24, {1, 2, 3}, 0xFF030201, 0xFFC06030},
      {L_PIXEL_FORMAT_RGBA32, {3, 2, 1, 4}, 0x04030201, 0x80C06030},
      {L_PIXEL_FORMAT_RGB24, {3, 2, 1}, 0xFF030201, 0xFFC06030},
      {L_PIXEL_FORMAT_RGB565, {0x1F, 0xF8}, 0xFFFF00FF, 0xFFC56131},
      {L_PIXEL_FORMAT_ARGB1555, {0xE0, 0x03}, 0x0000FF00, 0xFFC56331},
      {L_PIXEL_FORMAT_RGB555, {0xE0, 0x03}, 0xFF00FF00, 0xFFC56331},
      {L_PIXEL_FORMAT_INDEX8, {7}, 0xFF000007, 0xFF000030},
      {L_PIXEL_FORMAT_YUY2, {1, 2, 3, 4}, L_OPAQUE_MAGENTA, L_OPAQUE_MAGENTA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<uint8_t> pixel = c.bytes;
    EXPECT_EQ(SelectPixelReader(c.format)(pixel.data()), c.read);
    // Narrow formats drop the low bits: green 0x60 becomes level 24 of 63 and reads as 97, or
    // level 12 of 31 and reads as 99. YUY2 has no writer, so its bytes stay as they are.
    if (LPixelWriteFn write = SelectPixelWriter(c.format)) write(pixel.data(), 0x80C06030);
    EXPECT_EQ(SelectPixelReader(c.format)(pixel.data()), c.written);
  }
  // ARGB1555 takes the top bit of alpha; a clear bit reads as transparent.
  uint8_t word[2];
  SelectPixelWriter(L_PIXEL_FORMAT_ARGB1555)(word, 0x7FFFFFFF);
  // The word is stored low byte first, so its alpha bit is the top bit of the second byte. Alpha
  // 0x7F lacks the bit that is kept and therefore becomes 0.
  EXPECT_EQ(word[1] & 0x80, 0);
  EXPECT_EQ(SelectPixelReader(L_PIXEL_FORMAT_ARGB1555)(word) >> 24, 0u);
}

TEST(LPixelIterator, SixteenBitReadersRoundToTheNearestLevel) {
  // Every 5-bit and 6-bit field reads as v x 255 / 31 (or 63) rounded.
  for (uint32_t v = 0; v < 64; ++v) {
    SCOPED_TRACE(v);
    // Adding half the divisor before the division rounds to nearest without floating point: level
    // 24 gives (24 x 510 + 63) / 126 = 97.
    const uint32_t nearest6 = (v * 255 * 2 + 63) / 126;
    // Green fills bits 5 to 10 of the word, so its low three bits fall in the first byte and the
    // rest in the second.
    uint8_t rgb565[2] = {uint8_t((v << 5) & 0xFF), uint8_t(v >> 3)};
    EXPECT_EQ((SelectPixelReader(L_PIXEL_FORMAT_RGB565)(rgb565) >> 8) & 0xFF, nearest6);
    // A 5-bit field ends at 31; larger values would spill into the neighbouring field.
    if (v >= 32) continue;
    const uint32_t nearest5 = (v * 255 * 2 + 31) / 62;
    // The first word puts the level in red and blue and leaves green at 0; the second puts it in
    // all three fields, which makes a grey.
    const uint16_t w565 = uint16_t((v << 11) | v), w555 = uint16_t((v << 10) | (v << 5) | v);
    const uint8_t a[2] = {uint8_t(w565), uint8_t(w565 >> 8)};
    const uint8_t b[2] = {uint8_t(w555), uint8_t(w555 >> 8)};
    const uint32_t red565 = SelectPixelReader(L_PIXEL_FORMAT_RGB565)(a);
    EXPECT_EQ(red565 & 0xFF, nearest5);
    EXPECT_EQ((red565 >> 16) & 0xFF, nearest5);
    const uint32_t grey555 = SelectPixelReader(L_PIXEL_FORMAT_RGB555)(b);
    // Multiplying by 0x010101 repeats the level in the three colour bytes.
    EXPECT_EQ(grey555, 0xFF000000u | nearest5 * 0x010101u);
  }
}

// A store that reports when it is deleted.
class CountedStore : public LImageStore {
 public:
  // The store keeps a pointer to the caller's counter, which must therefore outlive it.
  explicit CountedStore(int* deleted) : LImageStore(L_IMAGE_STORE_PLACEHOLDER), deleted_(deleted) {}
  ~CountedStore() override { ++*deleted_; }

 private:
  int* deleted_;
};

TEST(LImage, ReplacingTheImageInAHolderDeletesTheOldOne) {
  int deleted = 0;
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGRA32, 2, 2);
  LImage* first = new LImage();
  // The image owns the store, so the counter rises when the image is deleted.
  first->AttachStore(info, new CountedStore(&deleted));
  LImage* held = nullptr;
  // The holder becomes the owner of the image; with nothing in it before, nothing is deleted.
  ReplaceImage(&held, first);  // an empty holder
  EXPECT_EQ(held, first);
  EXPECT_EQ(deleted, 0);
  LImage* second = new LImage();
  ReplaceImage(&held, second);
  EXPECT_EQ(held, second);
  EXPECT_EQ(deleted, 1);
  // Passing null deletes the second image and leaves the holder empty; without this step that
  // image would leak.
  ReplaceImage(&held, nullptr);
  EXPECT_EQ(held, nullptr);
}

}  // namespace

TEST(LImageInfo, DisplayAspectRatioIsReduced) {
  struct Case {
    int w, h, num, den, rn, rd;
  } cases[] = {{1920, 1080, 1, 1, 16, 9}, {720, 576, 16, 15, 4, 3}, {720, 480, 0, 0, 3, 2},
               {0, 480, 1, 1, 0, 0},      {640, 0, 1, 1, 0, 0}};
  for (const Case& c : cases) {
    LImageInfo info;
    info.InitPlain(0, c.w, c.h);
    // The terms are written directly because SetPixelAspect would ignore the pair 0:0.
    info.aspectNumerator = c.num;
    info.aspectDenominator = c.den;
    // The size is multiplied by the pixel aspect and reduced: 720 x 16 to 576 x 15 is 4:3. An
    // aspect of 0:0 counts as square pixels, giving 3:2 for 720 x 480, and a zero side gives 0:0.
    LAspectRatio r = info.GetDisplayAspectRatio();
    EXPECT_EQ(r.numerator, c.rn) << c.w << "x" << c.h;
    EXPECT_EQ(r.denominator, c.rd) << c.w << "x" << c.h;
  }
}
