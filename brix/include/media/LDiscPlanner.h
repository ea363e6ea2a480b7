// Disc layouts (which file systems a disc carries and which media family it
// is meant for), media types, and the planner that lays out the ISO 9660,
// Joliet and UDF structures of an image before anything is written. The
// image is a whole number of the medium's error-correction blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LResult.h"
#include "media/LDiscTree.h"
#include "media/LIsoWriter.h"
#include "media/LUdfWriter.h"

constexpr int L_MEDIA_IMAGE_FILE = 18;
constexpr int L_MEDIA_NO_DISC = 19;

// Layout ids 0-26 (gaps 10, 14, 18, 24 have no name); 260-unit text.
void GetDiscLayoutName(int layout, wchar_t* name);
// Media ids 0-19; 260-unit text.
void GetMediaTypeName(int media, wchar_t* name);
// 0 CD (also the generic layouts), 1 DVD, 2 HD DVD, 3 Blu-ray.
int GetDiscLayoutFamily(int layout);
bool IsRewritableMedia(int media);
bool IsMediaSuitableForLayout(int layout, int media);
// Generic layouts become the media's own once the media type is known.
void AdjustLayoutForMedia(int* layout, int media);
// The error-correction block in sectors: 32 on BD-R and BD-RE, else 16.
uint32_t GetMediaBlockSectors(int media);

struct LDiscFileSystems {
  bool iso = false;
  bool joliet = false;
  bool udf = false;
  uint16_t udfRevision = 0;
  bool eightBitNames = false;
};
LDiscFileSystems GetDiscLayoutFileSystems(int layout);

// What a burn plans and then writes: inputs first, results after planning.
struct LDiscImagePlan {
  int layout = 20;
  int media = L_MEDIA_IMAGE_FILE;
  uint32_t sessionStart = 0;
  LDiscVolume* volume = nullptr;
  const wchar_t* bootImagePath = nullptr;    // El Torito, no emulation
  const wchar_t* sourceImagePath = nullptr;  // burning an existing image

  LSectorBuffer header{0x80800};
  LSectorBuffer directories{0};
  LSectorBuffer tail{0x80000};
  uint32_t firstDirectorySector = 0;
  uint32_t firstFileSector = 0;
  uint32_t tailSector = 0;
  uint32_t lastSector = 0;
  LDiscFileSystems fileSystems;
  std::unique_ptr<LIsoWriter> iso;
  std::unique_ptr<LIsoWriter> joliet;
  std::unique_ptr<LUdfWriter> udf;
  LFile bootFile;
};

// Lays the image out; the cancel check is asked between steps. L_FAILED
// for a layout without a file system, an unreadable boot or source image
// or a buffer that cannot grow.
LResult PlanDiscImage(LDiscImagePlan* plan, LCancelCheck& cancel);
// Writes a planned image (session start 0) to a file, front to back:
// header, directories, every file's data, the tail. Runs of zero bytes are
// left as holes of the file. A source file whose size changed since it was
// added fails the write; the error goes to the check.
LResult WriteDiscImageFile(LDiscImagePlan& plan, const wchar_t* path, LCancelCheck& cancel);
