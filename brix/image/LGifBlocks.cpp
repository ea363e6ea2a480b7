/*
 * Builds the blocks of a GIF file in memory and turns them into bytes in a caller's buffer.
 * Constructors and Init fill the fields, and the packed bits set there decide what the encoders
 * write later, so a descriptor must be initialised before it is encoded. Extensions own their
 * chain of sub-blocks and an image descriptor owns its local colour table. The encoders share one
 * bounded appender and answer the number of bytes written, or 0 when the buffer cannot hold the
 * block.
 */
#include "image/LGifBlocks.h"

#include "gen/LStream.h"

#include <cstring>
#include <new>

// The next pointer is read before its block is deleted, and the caller's head moves along with it,
// so it ends null and a second call does nothing.
void FreeGifSubBlocks(LGifSubBlock** head) {
  while (head && *head) {
    LGifSubBlock* next = (*head)->next;
    delete *head;
    *head = next;
  }
}

LGifExtension::~LGifExtension() { FreeGifSubBlocks(&subBlocks); }

LGifGraphicControl::LGifGraphicControl() : LGifExtension(L_GIF_LABEL_GRAPHIC_CONTROL) {}

LGifGraphicControl::LGifGraphicControl(uint32_t delayMs, int32_t transparent, uint32_t disposal)
    : LGifExtension(L_GIF_LABEL_GRAPHIC_CONTROL) {
  // The field holds hundredths of a second; longer delays keep the largest.
  const uint32_t hundredths = delayMs / 10;
  // The division drops the remainder: 1239 ms becomes 123, and 9 ms becomes 0.
  delay = uint16_t(hundredths > 0xFFFF ? 0xFFFF : hundredths);
  // Disposal sits in bits 2 to 4 and the transparency flag in bit 0: disposal 2 gives 0x08, or
  // 0x09 with a transparent index. A negative index means no transparency.
  packed = uint8_t((disposal & 7) << 2);
  if (transparent >= 0) {
    packed |= 1;
    transparentIndex = uint8_t(transparent);
  }
}

LGifPlainText::LGifPlainText() : LGifExtension(L_GIF_LABEL_PLAIN_TEXT) {}

LGifApplication::LGifApplication() : LGifExtension(L_GIF_LABEL_APPLICATION) {}

// The caller owns the result. The count is stored low byte first, so 300 becomes 0x2C, 0x01.
LGifApplication* LGifNetscapeLoop(uint16_t loopCount) {
  LGifApplication* application = new (std::nothrow) LGifApplication;
  if (!application) return nullptr;
  LGifSubBlock* block = new (std::nothrow) LGifSubBlock;
  if (!block) {
    delete application;
    return nullptr;
  }
  memcpy(application->identifier, "NETSCAPE", 8);
  memcpy(application->authentication, "2.0", 3);
  block->length = 3;
  block->data[0] = 1;
  block->data[1] = uint8_t(loopCount & 0xFF);
  block->data[2] = uint8_t(loopCount >> 8);
  application->subBlocks = block;
  return application;
}

// Finds the smallest k for which 2 << k entries hold n colours: 5 colours give 2 (8 entries). It
// stops at 7, so more than 256 colours still give 7.
int GifColourTableSizeField(uint32_t n) {
  int k = 0;
  while (k < 7 && (2u << k) < n) ++k;
  return k;
}

// GIF allows no code size below 2, even for two colours; 17 colours need 5.
int GifMinimumCodeSize(uint32_t n) {
  int i = 2;
  while (i < 8 && (1u << i) < n) ++i;
  return i;
}

void LGifScreenDescriptor::Init(uint32_t colourCount, uint16_t screenWidth, uint16_t screenHeight, uint8_t background) {
  width = screenWidth;
  height = screenHeight;
  backgroundIndex = background;
  pixelAspect = 0;
  packed = 0;
  if (colourCount) {
    const int k = GifColourTableSizeField(colourCount);
    // Bit 7 announces a table, and k goes into both three-bit fields: 16 colours give k = 3 and
    // 0xB3.
    packed = uint8_t(0x80 | (k << 4) | k);
  }
}

LGifImageDescriptor::~LGifImageDescriptor() { delete localTable; }

bool LGifImageDescriptor::Init(uint16_t imageWidth, uint16_t imageHeight, uint32_t colourCount,
                               const LColourTable* table) {
  left = 0;
  top = 0;
  width = imageWidth;
  height = imageHeight;
  packed = 0;
  ReplaceColourTable(&localTable, nullptr);
  minimumCodeSize = uint8_t(GifMinimumCodeSize(colourCount));
  if (!table || !table->count) return true;
  LColourTable* copy = new (std::nothrow) LColourTable;
  // On failure packed is still 0 and no table is attached, so the descriptor stays consistent.
  if (!copy || !copy->CopyFrom(*table)) {
    delete copy;
    return false;
  }
  localTable = copy;
  packed = uint8_t(0x80 | GifColourTableSizeField(copy->count));
  return true;
}

bool PutOutputByte(LByteWriter& writer, uint8_t byte) { return writer.Write(&byte, 1) == 1; }

namespace {

// Appends bytes to a caller's buffer until it is full; then every later put
// fails and the whole encoding answers 0.
class Out {
 public:
  Out(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}
  void Byte(uint8_t b) {
    // A null buffer counts as full, so it cannot be used to ask for the size needed.
    if (!out_ || length_ >= capacity_) {
      full_ = true;
      return;
    }
    out_[length_++] = b;
  }
  void U16(uint16_t v) {
    Byte(uint8_t(v & 0xFF));
    Byte(uint8_t(v >> 8));
  }
  void Bytes(const void* data, size_t n) {
    for (size_t i = 0; i < n; ++i) Byte(static_cast<const uint8_t*>(data)[i]);
  }
  void SubBlocks(const LGifSubBlock* block) {
    for (; block; block = block->next) {
      if (!block->length) continue;  // a zero length would end the list early
      Byte(block->length);
      Bytes(block->data, block->length);
    }
    // The terminator is written even for an empty list.
    Byte(0);
  }
  size_t Result() const { return full_ ? 0 : length_; }

 private:
  uint8_t* out_;
  size_t capacity_;
  size_t length_ = 0;
  bool full_ = false;
};

}  // namespace

size_t EncodeGifScreenDescriptor(const LGifScreenDescriptor& screen, uint8_t* out, size_t capacity) {
  Out o(out, capacity);
  o.U16(screen.width);
  o.U16(screen.height);
  o.Byte(screen.packed);
  o.Byte(screen.backgroundIndex);
  o.Byte(screen.pixelAspect);
  return o.Result();
}

// Takes 11 bytes without a table; a size field of 2 adds 8 entries of 3 bytes, making 35.
size_t EncodeGifImageDescriptor(const LGifImageDescriptor& image, uint8_t* out, size_t capacity) {
  Out o(out, capacity);
  o.Byte(L_GIF_IMAGE_SEPARATOR);
  o.U16(image.left);
  o.U16(image.top);
  o.U16(image.width);
  o.U16(image.height);
  o.Byte(image.packed);
  if (image.packed & 0x80) {
    // The table's size field decides how many entries the file holds; the
    // entries the table lacks are written black.
    const uint32_t entries = 2u << (image.packed & 7);
    const LColourTable* table = image.localTable;
    for (uint32_t i = 0; i < entries; ++i) {
      if (table && table->entries && i < table->count) {
        const LPaletteEntry& e = table->entries[i];
        o.Byte(e.red);
        o.Byte(e.green);
        o.Byte(e.blue);
      } else {
        o.Byte(0);
        o.Byte(0);
        o.Byte(0);
      }
    }
  }
  o.Byte(image.minimumCodeSize);
  return o.Result();
}

size_t EncodeGifGraphicControl(const LGifGraphicControl& control, uint8_t* out, size_t capacity) {
  Out o(out, capacity);
  o.Byte(control.introducer);
  o.Byte(control.label);
  o.Byte(4);
  o.Byte(control.packed);
  o.U16(control.delay);
  o.Byte(control.transparentIndex);
  o.SubBlocks(control.subBlocks);
  return o.Result();
}

size_t EncodeGifApplication(const LGifApplication& application, uint8_t* out, size_t capacity) {
  Out o(out, capacity);
  o.Byte(application.introducer);
  o.Byte(application.label);
  // The fixed size of the identifier and authentication code together, 8 + 3.
  o.Byte(11);
  o.Bytes(application.identifier, 8);
  o.Bytes(application.authentication, 3);
  o.SubBlocks(application.subBlocks);
  return o.Result();
}
