#include "image/LImage.h"

#include "gen/LStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

uint32_t PixelAt(LImage& image, int x, int y) {
  return SelectPixelReader(image.format)(image.GetBits() + intptr_t(y) * image.stride0 +
                                         intptr_t(x) * GetPixelStep(image.format));
}

void FillNumbered(LImage& image) {
  uint8_t* bits = image.GetBits();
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
    EXPECT_EQ(info.stride0, c.stride0);
    EXPECT_EQ(info.stride1, c.stride1);
    EXPECT_EQ(info.stride2, c.stride2);
    EXPECT_EQ(info.GetChromaWidth1(), c.chromaWidth);
    EXPECT_EQ(info.GetChromaHeight(), c.chromaHeight);
    EXPECT_EQ(info.GetDataSize64(), c.dataSize);
    EXPECT_EQ(info.IsValid(), c.format != L_PIXEL_FORMAT_NV12);
  }
}

TEST(LImageInfo, NV12CountsEvenLumaRowsAndOversizedHeadersDoNotWrap) {
  LImage nv12;
  nv12.SetLayout(L_PIXEL_FORMAT_NV12, 4, 3, 4, 4, 0, 0);
  EXPECT_EQ(nv12.GetDataSize64(), 4u * 4 + 2 * 4);

  LImageInfo huge;
  huge.Init(L_PIXEL_FORMAT_BGRA32, 40000, 40000);
  EXPECT_EQ(huge.GetDataSize64(), 6400000000u);
  EXPECT_EQ(huge.GetDataSize(), 0u);
  LImage image;
  EXPECT_FALSE(image.Create(huge));
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(image.format, L_PIXEL_FORMAT_NONE);
}

TEST(LImageInfo, AspectAndDisplaySize) {
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGRA32, 720, 576);
  info.SetPixelAspect(4, 6);
  EXPECT_EQ(info.aspectNumerator, 2);
  EXPECT_EQ(info.aspectDenominator, 3);
  info.SetPixelAspect(0, 5);
  info.SetPixelAspect(5, -1);
  EXPECT_EQ(info.aspectNumerator, 2);
  EXPECT_EQ(info.aspectDenominator, 3);
  // Narrow pixels stretch the height, wide pixels the width.
  EXPECT_EQ(info.GetDisplayWidth(), 720);
  EXPECT_EQ(info.GetDisplayHeight(), 864);
  info.SetPixelAspect(16, 15);
  EXPECT_EQ(info.GetDisplayWidth(), 768);
  EXPECT_EQ(info.GetDisplayHeight(), 576);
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
  EXPECT_FALSE(span.IsInRange());
  LPixelIterator it;
  EXPECT_FALSE(it.AttachForRead(image, 0));
  EXPECT_EQ(it.total, 0);
  EXPECT_EQ(it.Read(), L_OPAQUE_MAGENTA);
}

TEST(LImage, HeapStoresAreAlignedAndCleared) {
  for (int format : {0, 1, 2, 7, 8, 11}) {
    SCOPED_TRACE(format);
    LImage image;
    ASSERT_TRUE(image.Allocate(format, 37, 5));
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
    EXPECT_EQ(image.GetStore(), nullptr);
    ASSERT_NE(image.GetBits(), nullptr);
    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(PixelAt(image, 0, 0), c.expected);
    EXPECT_EQ(PixelAt(image, 2, 1), c.expected);
  }
  // YUV formats take magenta's studio-range samples.
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_I420, 3, 3);
  LImage yuv(info, false);
  ASSERT_NE(yuv.GetBits(), nullptr);
  EXPECT_EQ(yuv.GetBits()[0], 106);  // Y of (255, 0, 255)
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
    info.stride0 = c.stride0;
    LImage image(info, false);
    ASSERT_NE(image.GetBits(), nullptr);
    const auto* store = static_cast<const LHeapImageStore*>(image.GetStore());
    ASSERT_EQ(store->capacity, uint32_t(c.stride0 * c.height));
    const uint8_t* end = store->data + store->capacity;
    const uint8_t* blockEnd = static_cast<const uint8_t*>(store->raw) + store->capacity + 64;
    ASSERT_LT(end, blockEnd);
    EXPECT_EQ(std::count(end, blockEnd, 0), blockEnd - end);
  }
}

TEST(LImage, PlaceholderStoreIsReplacedByZeroedPixels) {
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGRA32, 2, 2);
  LImage image;
  image.AttachStore(info, new LImageStore(L_IMAGE_STORE_PLACEHOLDER));
  ASSERT_TRUE(image.EnsureBits());
  EXPECT_EQ(image.GetStore()->kind, L_IMAGE_STORE_HEAP);
  EXPECT_EQ(PixelAt(image, 1, 1), 0u);
}

TEST(LImage, RecreatingKeepsTheStoreDownToHalfItsPlaneBytes) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_INDEX8, 100, 10));  // 1000 bytes of plane 0
  const LImageStore* store = image.GetStore();
  image.GetBits()[0] = 42;

  LImageInfo half;
  half.Init(L_PIXEL_FORMAT_INDEX8, 100, 5);  // exactly half
  ASSERT_TRUE(image.Create(half));
  EXPECT_EQ(image.GetStore(), store);
  EXPECT_EQ(image.GetBits()[0], 42);  // contents are kept with the store
  EXPECT_EQ(image.height, 5);

  LImageInfo full;
  full.Init(L_PIXEL_FORMAT_INDEX8, 100, 10);
  ASSERT_TRUE(image.Create(full));
  EXPECT_EQ(image.GetStore(), store);

  // Freed and new blocks may share an address: a new store shows as cleared
  // pixels and its own capacity.
  const auto capacity = [&image] {
    return static_cast<const LHeapImageStore*>(image.GetStore())->capacity;
  };
  LImageInfo belowHalf;  // 4 x 124 = 496 < 500
  belowHalf.Init(L_PIXEL_FORMAT_INDEX8, 124, 4);
  ASSERT_TRUE(image.Create(belowHalf));
  EXPECT_EQ(capacity(), 496u);
  EXPECT_EQ(image.GetBits()[0], 0);

  image.GetBits()[0] = 42;
  LImageInfo larger;
  larger.Init(L_PIXEL_FORMAT_INDEX8, 124, 5);
  ASSERT_TRUE(image.Create(larger));
  EXPECT_EQ(capacity(), 620u);
  EXPECT_EQ(image.GetBits()[0], 0);
}

TEST(LImage, HeapStoreReuseRule) {
  LHeapImageStore store(1001);
  EXPECT_FALSE(store.CanReuse(L_IMAGE_STORE_HEAP, 499));
  EXPECT_TRUE(store.CanReuse(L_IMAGE_STORE_HEAP, 500));
  EXPECT_TRUE(store.CanReuse(L_IMAGE_STORE_HEAP, 1001));
  EXPECT_FALSE(store.CanReuse(L_IMAGE_STORE_HEAP, 1002));
  EXPECT_FALSE(store.CanReuse(L_IMAGE_STORE_BORROWED, 1000));
  LHeapImageStore empty(0);
  EXPECT_EQ(empty.data, nullptr);
}

TEST(LImage, ComStoreHoldsItsObjectUntilItGoes) {
  uint8_t pixels[16] = {};
  LComPtr<LMemoryReadStream> object(new LMemoryReadStream(pixels, sizeof pixels));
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
  image.SetInfo(same);
  EXPECT_EQ(image.GetStore(), store);
  EXPECT_EQ(image.resolutionX, 3780);

  LImageInfo bigger;
  bigger.Init(L_PIXEL_FORMAT_BGRA32, 8, 8);
  image.SetInfo(bigger);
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
  source.AttachStore(info, new LBorrowedImageStore(frame));
  LImage destination;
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
  ASSERT_TRUE(heap.Allocate(L_PIXEL_FORMAT_BGR24, 2, 3));
  memset(heap.GetBits(), 0x22, heap.GetDataSize32());

  borrowed.Swap(heap);
  EXPECT_EQ(borrowed.format, L_PIXEL_FORMAT_BGR24);
  EXPECT_EQ(borrowed.width, 2);
  EXPECT_EQ(borrowed.GetBits()[5], 0x22);
  EXPECT_EQ(heap.format, L_PIXEL_FORMAT_BGRA32);
  EXPECT_EQ(heap.width, 4);
  EXPECT_EQ(heap.GetBits()[15], 0x11);
  EXPECT_NE(heap.GetBits(), frame);  // the borrowed memory is never handed over
  EXPECT_EQ(heap.GetStore()->kind, L_IMAGE_STORE_HEAP);

  // Two movable stores are simply exchanged.
  const LImageStore* a = borrowed.GetStore();
  const LImageStore* b = heap.GetStore();
  borrowed.Swap(heap);
  EXPECT_EQ(borrowed.GetStore(), b);
  EXPECT_EQ(heap.GetStore(), a);
}

TEST(LImage, AssignAndCopyPixels) {
  LImage source;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_I420, 5, 3));
  FillNumbered(source);
  LImage copy;
  EXPECT_FALSE(copy.Assign(LImage()));
  ASSERT_TRUE(copy.Assign(source));
  EXPECT_EQ(memcmp(copy.GetBits(), source.GetBits(), source.GetDataSize32()), 0);

  // Different strides: each plane row by row.
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_I420, 5, 3);
  LImage wide;
  ASSERT_TRUE(wide.CreateWithStrides(info, 16, 8, 8));
  ASSERT_TRUE(LImage::CopyPixels(wide, source));
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(memcmp(wide.GetBits() + row * 16, source.GetBits() + row * 5, 5), 0);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(memcmp(wide.GetPlane1() + row * 8, source.GetPlane1() + row * 3, 3), 0);
    EXPECT_EQ(memcmp(wide.GetPlane2() + row * 8, source.GetPlane2() + row * 3, 3), 0);
  }

  // A chroma stride narrower than its row refuses the copy.
  wide.stride2 = 2;
  EXPECT_FALSE(LImage::CopyPixels(wide, source));

  // NV12 with different strides: the luma rows and the U,V pair rows.
  LImage nv12, paddedNv12;
  nv12.SetLayout(L_PIXEL_FORMAT_NV12, 5, 3, 5, 6, 0, 0);
  paddedNv12.SetLayout(L_PIXEL_FORMAT_NV12, 5, 3, 8, 8, 0, 0);
  LImageInfo nv12Header = nv12, paddedHeader = paddedNv12;
  ASSERT_TRUE(nv12.Create(nv12Header));
  ASSERT_TRUE(paddedNv12.Create(paddedHeader));
  FillNumbered(nv12);
  ASSERT_TRUE(LImage::CopyPixels(paddedNv12, nv12));
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(memcmp(paddedNv12.GetBits() + row * 8, nv12.GetBits() + row * 5, 5), 0);
  for (int row = 0; row < 2; ++row)
    EXPECT_EQ(memcmp(paddedNv12.GetPlane1() + row * 8, nv12.GetPlane1() + row * 6, 6), 0);

  LImage other;
  ASSERT_TRUE(other.Allocate(L_PIXEL_FORMAT_I420, 4, 3));
  EXPECT_FALSE(LImage::CopyPixels(other, source));
  EXPECT_TRUE(LImage::CopyPixels(source, source));
}

TEST(LImage, PlaneAddressesAndSpans) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_I420, 5, 3));
  uint8_t* bits = image.GetBits();
  EXPECT_EQ(image.GetPlane1(), bits + 15);
  EXPECT_EQ(image.GetPlane2(), bits + 15 + 6);
  EXPECT_EQ(image.GetLastRow(), bits + 10);
  LPixelSpan span;
  ASSERT_TRUE(image.GetPlane2Span(&span));
  EXPECT_EQ(span.first, bits + 21);
  EXPECT_EQ(span.last, bits + 24);
  int rows = 0;
  for (; span.IsInRange(); span.Advance()) ++rows;
  EXPECT_EQ(rows, 2);

  // A table of three plane addresses (layout 1).
  uint8_t y[20], u[6], v[6];
  uint8_t* table[3] = {y, u, v};
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_I420, 4, 4);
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
      it.Prev();
      EXPECT_EQ(int(it.Read() & 0xFF), orders[o][i]);
    }
    it.Prev();
    EXPECT_EQ(it.index, -1);
    it.MoveTo(1, 1);
    EXPECT_EQ(int(it.Read() & 0xFF), orders[o][it.runLength + 1]);
  }
}

TEST(LPixelIterator, RectanglesMustLieInsideTheImage) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 4));
  LPixelIterator it;
  EXPECT_TRUE(it.AttachRectForRead(image, 1, 1, 3, 3, 0));
  EXPECT_EQ(it.total, 9);
  struct Rect {
    int x, y, w, h;
  } bad[] = {{-1, 0, 2, 2}, {0, 0, 5, 1}, {3, 3, 2, 1}, {0, 0, 0, 3}, {0, 0, -2, 2}};
  for (const Rect& r : bad) {
    EXPECT_FALSE(it.AttachRectForRead(image, r.x, r.y, r.w, r.h, 0));
    EXPECT_EQ(it.total, 0);
    EXPECT_EQ(it.Read(), L_OPAQUE_MAGENTA);
  }
  // Writing through a rectangle touches only the rectangle.
  memset(image.GetBits(), 0, image.GetDataSize32());
  ASSERT_TRUE(it.AttachRect(image, 2, 1, 2, 2));
  for (; !it.AtEnd(); it.Next()) it.Write(0x80402010);
  EXPECT_EQ(PixelAt(image, 1, 1), 0u);
  EXPECT_EQ(PixelAt(image, 2, 1), 0x80402010u);
  EXPECT_EQ(PixelAt(image, 3, 2), 0x80402010u);
  EXPECT_EQ(PixelAt(image, 3, 3), 0u);
  uint32_t words[4] = {};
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
    if (LPixelWriteFn write = SelectPixelWriter(c.format)) write(pixel.data(), 0x80C06030);
    EXPECT_EQ(SelectPixelReader(c.format)(pixel.data()), c.written);
  }
  // ARGB1555 takes the top bit of alpha; a clear bit reads as transparent.
  uint8_t word[2];
  SelectPixelWriter(L_PIXEL_FORMAT_ARGB1555)(word, 0x7FFFFFFF);
  EXPECT_EQ(word[1] & 0x80, 0);
  EXPECT_EQ(SelectPixelReader(L_PIXEL_FORMAT_ARGB1555)(word) >> 24, 0u);
}

TEST(LPixelIterator, SixteenBitReadersRoundToTheNearestLevel) {
  // Every 5-bit and 6-bit field reads as v x 255 / 31 (or 63) rounded.
  for (uint32_t v = 0; v < 64; ++v) {
    SCOPED_TRACE(v);
    const uint32_t nearest6 = (v * 255 * 2 + 63) / 126;
    uint8_t rgb565[2] = {uint8_t((v << 5) & 0xFF), uint8_t(v >> 3)};
    EXPECT_EQ((SelectPixelReader(L_PIXEL_FORMAT_RGB565)(rgb565) >> 8) & 0xFF, nearest6);
    if (v >= 32) continue;
    const uint32_t nearest5 = (v * 255 * 2 + 31) / 62;
    const uint16_t w565 = uint16_t((v << 11) | v), w555 = uint16_t((v << 10) | (v << 5) | v);
    const uint8_t a[2] = {uint8_t(w565), uint8_t(w565 >> 8)};
    const uint8_t b[2] = {uint8_t(w555), uint8_t(w555 >> 8)};
    const uint32_t red565 = SelectPixelReader(L_PIXEL_FORMAT_RGB565)(a);
    EXPECT_EQ(red565 & 0xFF, nearest5);
    EXPECT_EQ((red565 >> 16) & 0xFF, nearest5);
    const uint32_t grey555 = SelectPixelReader(L_PIXEL_FORMAT_RGB555)(b);
    EXPECT_EQ(grey555, 0xFF000000u | nearest5 * 0x010101u);
  }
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
    info.aspectNumerator = c.num;
    info.aspectDenominator = c.den;
    LAspectRatio r = info.GetDisplayAspectRatio();
    EXPECT_EQ(r.numerator, c.rn) << c.w << "x" << c.h;
    EXPECT_EQ(r.denominator, c.rd) << c.w << "x" << c.h;
  }
}
