// Loading an SVG drawing into an LSvgDocument, from a file or a block of
// memory, with progress and cancel: 0 done, 1 cancelled, 2 failed.
#pragma once

#include "gen/LResult.h"

#include <cstddef>

class LCancelCheck;
class LFileReadStream;
class LMemoryReadStream;
class LSvgDocument;

// Reads the text of the stream (first fifth of the progress) and builds the
// records (the rest); on success the document's state becomes 32. A failed
// or cancelled read leaves the state as it was.
LResult ReadSvgDocument(LSvgDocument* document, LFileReadStream* stream, LCancelCheck& cancel);
LResult ReadSvgDocument(LSvgDocument* document, LMemoryReadStream* stream, LCancelCheck& cancel);

// Opens the file (3,000 ms sharing budget; 2 when it cannot be opened) and
// reads it as above.
LResult LoadSvgDocumentFile(LSvgDocument* document, const wchar_t* path, LCancelCheck& cancel);
// Reads SVG text held in memory (UTF-8); 2 for no bytes.
LResult LoadSvgDocumentMemory(LSvgDocument* document, const void* data, size_t size, LCancelCheck& cancel);
// The RCDATA resource 333 of the program's own module; 2 when it is missing
// or empty.
LResult LoadSvgDocumentResource(LSvgDocument* document, LCancelCheck& cancel);

// millimetres x 0.03937007874015748 x dots per inch.
float MillimetresToDots(float millimetres, float dotsPerInch);
// The memory-image kind (image/LImageFile.h) that decodes an embedded
// picture of a file type: PNG for the types without a memory kind of their own.
int SvgImageTypeToMemoryKind(int type);
