// The blocks of a GIF89a stream as records: the logical screen descriptor,
// the image descriptor with its optional local colour table, and the
// extension blocks (graphic control, plain text, application and the
// NETSCAPE looping block). The records hold the fields of the file's blocks;
// the Write functions put them out in the file's byte layout.
#pragma once

#include "image/LPalette.h"

#include <cstddef>
#include <cstdint>

class LByteWriter;

// One data sub-block of an extension: at most 255 bytes.
struct LGifSubBlock {
  LGifSubBlock* next = nullptr;
  uint8_t length = 0;
  uint8_t data[255] = {};
};

// Frees every node of a sub-block list and leaves it empty.
void FreeGifSubBlocks(LGifSubBlock** head);

constexpr uint8_t L_GIF_EXTENSION_INTRODUCER = 0x21;
constexpr uint8_t L_GIF_IMAGE_SEPARATOR = 0x2C;
constexpr uint8_t L_GIF_TRAILER = 0x3B;
constexpr uint8_t L_GIF_LABEL_GRAPHIC_CONTROL = 0xF9;
constexpr uint8_t L_GIF_LABEL_PLAIN_TEXT = 0x01;
constexpr uint8_t L_GIF_LABEL_APPLICATION = 0xFF;
constexpr uint8_t L_GIF_LABEL_COMMENT = 0xFE;

// Common head of the extension records: introducer 0x21 and the label. The
// destructor frees the record's sub-block list.
class LGifExtension {
 public:
  explicit LGifExtension(uint8_t extensionLabel) : label(extensionLabel) {}
  virtual ~LGifExtension();
  LGifExtension(const LGifExtension&) = delete;
  LGifExtension& operator=(const LGifExtension&) = delete;

  uint8_t introducer = L_GIF_EXTENSION_INTRODUCER;
  uint8_t label;
  LGifSubBlock* subBlocks = nullptr;
};

// Label 0xF9: disposal method, delay in hundredths of a second and the
// transparent colour index.
class LGifGraphicControl : public LGifExtension {
 public:
  // Disposal method 1 (packed byte 0x04), no transparency, delay 0, index 0.
  LGifGraphicControl();
  // Delay = delayMs / 10; a transparent index of 0 or more sets the
  // transparency flag and is stored, a negative one leaves both clear; the
  // disposal method goes into bits 2-4 of the packed byte.
  LGifGraphicControl(uint32_t delayMs, int32_t transparentIndex, uint32_t disposal);

  int Disposal() const { return (packed >> 2) & 7; }
  bool HasTransparency() const { return (packed & 1) != 0; }

  uint8_t blockSize = 4;
  uint8_t packed = 0x04;
  uint16_t delay = 0;
  uint8_t transparentIndex = 0;
};

// Label 0x01: a text grid whose 12 bytes are all 0 here.
class LGifPlainText : public LGifExtension {
 public:
  LGifPlainText();

  uint8_t blockSize = 12;
  uint8_t gridData[12] = {};
};

// Label 0xFF: an 8-character identifier (zero-terminated in the record) and
// a 3-byte authentication code.
class LGifApplication : public LGifExtension {
 public:
  LGifApplication();

  uint8_t blockSize = 11;
  char identifier[9] = {};
  uint8_t authentication[3] = {};
};

// The looping block: identifier "NETSCAPE", code "2.0" and one sub-block of
// three bytes, 1 then the loop count (16-bit little-endian; 0 loops for
// ever). Null when the sub-block cannot be allocated.
LGifApplication* LGifNetscapeLoop(uint16_t loopCount);

// The smallest k with 2^(k+1) >= n (0 for n <= 2, 7 for 129..256): the size
// field of a colour table of n entries.
int GifColourTableSizeField(uint32_t n);
// The smallest i >= 2 with 2^i >= n: the LZW minimum code size for n colours.
int GifMinimumCodeSize(uint32_t n);

struct LGifScreenDescriptor {
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t packed = 0;
  uint8_t backgroundIndex = 0;
  uint8_t pixelAspect = 0;

  // Packed byte 0 for no colours, else 0x80 | (k << 4) | k for a global table
  // of n colours; pixel aspect 0.
  void Init(uint32_t colourCount, uint16_t screenWidth, uint16_t screenHeight, uint8_t background);
};

struct LGifImageDescriptor {
  LGifImageDescriptor() = default;
  ~LGifImageDescriptor();
  LGifImageDescriptor(const LGifImageDescriptor&) = delete;
  LGifImageDescriptor& operator=(const LGifImageDescriptor&) = delete;

  uint16_t left = 0;
  uint16_t top = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t packed = 0;
  LColourTable* localTable = nullptr;  // owned
  uint8_t minimumCodeSize = 2;

  // Left and top 0; with a table of entries the record owns a copy of it and
  // the packed byte is 0x80 | k, else 0; the minimum code size is that of m
  // colours. False when the table cannot be copied (the record then has
  // none).
  bool Init(uint16_t imageWidth, uint16_t imageHeight, uint32_t colourCount, const LColourTable* table);
};

// A frame of the writer: its graphic control block (not owned).
struct LGifFrame {
  LGifGraphicControl* graphicControl = nullptr;

  void Init(LGifGraphicControl* control) { graphicControl = control; }
};

// Appends one byte; true when it was written.
bool PutOutputByte(LByteWriter& writer, uint8_t byte);

// The blocks' bytes as the file holds them (16-bit values little-endian),
// put into out; each answers the byte count, or 0 when capacity is too
// small. Any sink then writes them.
constexpr size_t L_GIF_SCREEN_BYTES = 7;
// Separator, fields, the local table padded with zero entries to 2^(k+1)
// entries, then the minimum code size: at most 10 + 768 + 1 bytes.
constexpr size_t L_GIF_IMAGE_DESCRIPTOR_MAX_BYTES = 779;
size_t EncodeGifScreenDescriptor(const LGifScreenDescriptor& screen, uint8_t* out, size_t capacity);
size_t EncodeGifImageDescriptor(const LGifImageDescriptor& image, uint8_t* out, size_t capacity);
// Introducer, label, the fixed part, the sub-blocks and the terminator 0.
size_t EncodeGifGraphicControl(const LGifGraphicControl& control, uint8_t* out, size_t capacity);
size_t EncodeGifApplication(const LGifApplication& application, uint8_t* out, size_t capacity);
