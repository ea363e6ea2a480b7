/*
 * Turns a layout number and a tree of files into a sector-by-sector plan of a disc image, and
 * writes such a plan out as an image file. PlanDiscImage picks the file systems from the layout
 * table, builds the header, directory and tail buffers, and fixes the sector where each region
 * starts. WriteDiscImageFile then emits header, directories, file data and tail strictly in that
 * order, so it needs a plan that PlanDiscImage completed with L_DONE. The layout and media helpers
 * share two tables indexed by layout number and media code.
 */
#include "media/LDiscPlanner.h"

#include <cstring>
#include <vector>

#include "gen/LString.h"

namespace {

struct LDiscLayoutRow {
  const wchar_t* name;
  bool iso, joliet, udf;
  int family;  // 0 CD, 1 DVD, 2 HD DVD, 3 Blu-ray, 4 generic
};

// The row position is the layout number, and code below tests numbers such as 19 or 20 directly,
// so rows must not be moved or removed. Rows with an empty name keep the later numbers in place.
const LDiscLayoutRow kDiscLayouts[27] = {
    {L"Audio CD", false, false, false, 0},
    {L"Video DVD", true, true, true, 1},
    {L"Video Blu-ray", false, false, true, 3},
    {L"ISO+Joliet CD", true, true, false, 0},
    {L"ISO+Joliet CD", true, false, false, 0},
    {L"UDF CD", false, false, true, 0},
    {L"Hybrid CD", true, true, true, 0},
    {L"ISO+Joliet DVD", true, true, false, 1},
    {L"ISO DVD", true, false, false, 1},
    {L"UDF DVD", false, false, true, 1},
    {L"", false, false, false, 0},
    {L"Hybrid DVD", true, true, true, 1},
    {L"ISO HD DVD", true, true, false, 2},
    {L"UDF HD DVD", false, false, true, 2},
    {L"", false, false, false, 0},
    {L"Hybrid HD DVD", true, true, true, 2},
    {L"ISO+Joliet Blu-ray", true, true, false, 3},
    {L"UDF Blu-ray", false, false, true, 3},
    {L"", false, false, false, 0},
    {L"Hybrid Blu-ray", true, true, true, 3},
    {L"ISO Disc", true, true, false, 4},
    {L"UDF Disc", false, false, true, 4},
    {L"Bootable UDF Disc", true, true, true, 4},
    {L"Hybrid Disc", true, true, true, 4},
    {L"", false, false, false, 0},
    {L"MP3 CD", true, true, true, 0},
    {L"MP3 DVD", true, true, true, 1},
};

// Indexed by media code. AdjustLayoutForMedia picks the disc family from the first letter of these
// names, so changing a name's first letter changes behaviour, not just display.
const wchar_t* const kDiscMediaNames[20] = {
    L"CD-R",     L"CD-RW",   L"CD-ROM or burnt CD-R", L"DVD-R",      L"DVD-RW",     L"DVD_R DL", L"DVD+R",
    L"DVD+R DL", L"DVD+RW",  L"DVD_RW DL",            L"DVD-RAM",    L"DVD-ROM",    L"HD-DVD-ROM", L"HD-DVD-R",
    L"HD-DVD-RAM", L"BD-ROM", L"BD-R",                L"BD-RE",      L"Image File", L"No Disc",
};

bool IsDiscLayoutId(int layout) { return layout >= 0 && layout < 27; }

}  // namespace

// The caller's buffer must have room for 260 wide characters. A number outside the table gives an
// empty name.
void GetDiscLayoutName(int layout, wchar_t* name) {
  CopyStringBoundedW(IsDiscLayoutId(layout) ? kDiscLayouts[layout].name : L"", name, 260);
}

void GetMediaTypeName(int media, wchar_t* name) {
  CopyStringBoundedW(media >= 0 && media < 20 ? kDiscMediaNames[media] : L"", name, 260);
}

// Generic layouts (family 4) are reported as 0, the same value as CD and as an unknown number, so
// a result of 0 alone does not prove a CD layout.
int GetDiscLayoutFamily(int layout) {
  if (!IsDiscLayoutId(layout)) return 0;
  const int family = kDiscLayouts[layout].family;
  return family == 4 ? 0 : family;
}

// The codes are positions in kDiscMediaNames: CD-RW, DVD-RW, DVD+RW, DVD_RW DL and BD-RE.
bool IsRewritableMedia(int media) { return media == 1 || media == 4 || media == 8 || media == 9 || media == 17; }

bool IsMediaSuitableForLayout(int layout, int media) {
  // These generic layouts accept every known media code except the one for no disc. Layout 22 is
  // generic too but is not listed, so it falls through to family 0 and takes only CD-R and CD-RW.
  if (layout == 20 || layout == 21 || layout == 23) return media >= 0 && media < 20 && media != L_MEDIA_NO_DISC;
  switch (GetDiscLayoutFamily(layout)) {
    case 0: return media == 0 || media == 1;
    case 1: return media >= 3 && media <= 9;
    case 2: return media == 13 || media == 14;
    case 3: return media == 16 || media == 17;
    default: return false;
  }
}

// Replaces a generic layout with the one for the family of the inserted media, and leaves other
// layouts alone. Layout 20 with media 16 (BD-R) gives family 3 and becomes layout 16; layout 21
// with media 3 (DVD-R) becomes layout 9. Image File, No Disc and unknown codes match no letter, so
// the layout stays as it was.
void AdjustLayoutForMedia(int* layout, int media) {
  wchar_t name[260];
  GetMediaTypeName(media, name);
  int family;
  switch (name[0]) {
    case L'C': family = 0; break;
    case L'D': family = 1; break;
    case L'H': family = 2; break;
    case L'B': family = 3; break;
    default: return;
  }
  static const int kIso[4] = {3, 7, 12, 16};
  static const int kUdf[4] = {3, 9, 13, 17};
  if (*layout == 20 || *layout == 24)
    *layout = kIso[family];
  else if (*layout == 21 || *layout == 22)
    *layout = kUdf[family];
}

// The length of the planned image is rounded up to a multiple of this: 32 sectors for BD-R and
// BD-RE, 16 otherwise.
uint32_t GetMediaBlockSectors(int media) { return media == 16 || media == 17 ? 32 : 16; }

LDiscFileSystems GetDiscLayoutFileSystems(int layout) {
  LDiscFileSystems fs;
  if (!IsDiscLayoutId(layout)) return fs;
  fs.iso = kDiscLayouts[layout].iso;
  fs.joliet = kDiscLayouts[layout].joliet;
  fs.udf = kDiscLayouts[layout].udf;
  // Blu-ray layouts get UDF 2.50, except the hybrid one (19), which keeps 1.02 like the other
  // families.
  if (fs.udf) fs.udfRevision = (kDiscLayouts[layout].family == 3 && layout != 19) ? L_UDF_250 : L_UDF_102;
  fs.eightBitNames = layout == 1;
  return fs;
}

namespace {

// Moves a last sector up to the end of its block of p sectors. With p = 16, sector 100 gives 116 /
// 16 * 16 - 1 = 111, and 111 stays 111.
uint32_t RoundDiscSectorToBlock(uint32_t lastSector, uint32_t p) { return (lastSector + 1 + p - 1) / p * p - 1; }

}  // namespace

// Fills the plan in place, so any result other than L_DONE can leave it half built. Sector numbers
// kept in the plan count from the start of the disc, while the header buffer starts at
// sessionStart.
LResult PlanDiscImage(LDiscImagePlan* plan, LCancelCheck& cancel) {
  const uint32_t p = GetMediaBlockSectors(plan->media);
  const uint32_t s = plan->sessionStart;
  // An existing image needs only its length: the size is rounded up to sectors, then to blocks.
  // The sum is done in 64 bits so that an image too long for a 32-bit sector number is refused
  // instead of wrapping; an empty file is refused as well.
  if (plan->sourceImagePath) {
    LFile source = LFile::OpenForReadNoRetry(plan->sourceImagePath);
    if (!source.IsOpen()) return L_FAILED;
    const uint64_t sectors = (source.GetSize() + L_DISC_SECTOR - 1) / L_DISC_SECTOR;
    const uint64_t rounded = (sectors + p - 1) / p * p;
    if (rounded == 0 || rounded > 0xFFFFFFFFull) return L_FAILED;
    plan->lastSector = static_cast<uint32_t>(rounded - 1);
    return L_DONE;
  }
  LDiscFileSystems& fs = plan->fileSystems;
  fs = GetDiscLayoutFileSystems(plan->layout);
  // Layouts without a file system, such as Audio CD, stop here.
  if ((!fs.iso && !fs.udf) || !plan->volume) return L_FAILED;
  LDiscFileNode* root = plan->volume->Root();
  // Refers to the file held in the plan and lives only during this call; it is handed over in the
  // first Finalise pass alone.
  LBootImage boot;
  if (plan->bootImagePath && fs.iso) {
    if (!plan->bootFile.ReopenForRead(plan->bootImagePath)) return L_FAILED;
    boot.file = &plan->bootFile;
    boot.size = plan->bootFile.GetSize();
  }
  const bool booting = boot.file != nullptr;
  if (cancel.IsCancelled()) return L_CANCELLED;

  if (fs.iso) {
    plan->iso.reset(new LIsoWriter(false));
    plan->iso->SetBaseSector(s);
    plan->iso->SetVolumeLabel(plan->volume->Label());
    plan->iso->AddTree(root);
    if (fs.joliet) {
      plan->joliet.reset(new LIsoWriter(true));
      plan->joliet->SetBaseSector(s);
      plan->joliet->SetVolumeLabel(plan->volume->Label());
      plan->joliet->AddTree(root);
    }
  }
  if (fs.udf) {
    plan->udf.reset(new LUdfWriter(fs.udfRevision));
    plan->udf->SetBaseSector(s);
    plan->udf->SetEightBitNames(fs.eightBitNames);
    plan->udf->SetVolumeLabel(plan->volume->Label());
    plan->udf->SetRoot(root);
  }
  if (cancel.IsCancelled()) return L_CANCELLED;

  // Descriptors: the primary at 16, Joliet's at 17, the boot record and
  // the terminator after them; the path tables from 70 beside UDF.
  uint32_t directorySectors = 0;
  uint32_t terminator = 16;
  uint32_t pathTableEnd = 16;
  if (fs.iso) {
    // Zero means there is no boot record. With Joliet and booting, the boot record is at 18, the
    // terminator at 19 and the path tables start at 20; with plain ISO the terminator is at 17 and
    // the tables start at 18.
    const uint32_t bootRecord = booting ? (fs.joliet ? 18 : 17) : 0;
    terminator = 17 + (fs.joliet ? 1 : 0) + (booting ? 1 : 0);
    uint32_t pathTables = fs.udf ? 70 : terminator + 1;
    pathTables += plan->iso->BuildDescriptors(plan->header, &directorySectors, 16, bootRecord, pathTables);
    if (fs.joliet) pathTables += plan->joliet->BuildDescriptors(plan->header, &directorySectors, 17, 0, pathTables);
    pathTableEnd = pathTables;
    uint8_t* sector = plan->header.At(static_cast<size_t>(terminator) * L_DISC_SECTOR, L_DISC_SECTOR);
    if (!sector) return L_FAILED;
    WriteIsoTerminator(sector);
  }
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (fs.udf && !plan->udf->BuildDescriptors(plan->header, &directorySectors, fs.iso ? terminator + 1 : 16))
    return L_FAILED;
  if (cancel.IsCancelled()) return L_CANCELLED;

  // UDF expects an anchor at sector 256, so with UDF the directories begin just after it.
  // Otherwise they follow the path tables directly.
  plan->firstDirectorySector = s + (fs.udf ? 257 : pathTableEnd);
  if (!plan->header.PadToSectors(plan->firstDirectorySector - s)) return L_FAILED;
  uint32_t next = plan->firstDirectorySector;
  if (fs.iso) {
    next = plan->iso->LayOutDirectories(plan->directories, plan->firstDirectorySector);
    if (fs.joliet) next = plan->joliet->LayOutDirectories(plan->directories, plan->firstDirectorySector);
  }
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (fs.udf) {
    // The ISO and Joliet directories have to end before the UDF partition begins.
    if (next > plan->udf->PartitionStart()) return L_FAILED;
    plan->firstFileSector = plan->udf->FirstFileSector();
    // Files get their sectors before the UDF file entries are laid out. The entries must then end
    // exactly at firstFileSector, because the files were numbered from there.
    plan->tailSector = AssignDiscFileSectors(root, plan->firstFileSector);
    if (plan->udf->LayOutFileEntries(plan->directories, plan->firstDirectorySector) != plan->firstFileSector)
      return L_FAILED;
  } else {
    plan->firstFileSector = next;
    plan->tailSector = AssignDiscFileSectors(root, plan->firstFileSector);
  }
  if (cancel.IsCancelled()) return L_CANCELLED;

  // Every structure lies before the tail; the image ends in whole blocks.
  uint32_t last = RoundDiscSectorToBlock(plan->tailSector - 1, p);
  // Finalise runs twice. This first pass may add to the tail and returns the new last sector; the
  // second, after the closing anchor and padding, receives the final value. Joliet continues from
  // the ISO writer's result, so the order matters.
  if (fs.iso) {
    last = plan->iso->Finalise(plan->header, plan->directories, plan->tail, last, plan->tailSector,
                               booting ? &boot : nullptr, true);
    if (fs.joliet)
      last = plan->joliet->Finalise(plan->header, plan->directories, plan->tail, last, plan->tailSector, nullptr, true);
  }
  last = RoundDiscSectorToBlock(last, p);
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (fs.udf) {
    // Since last + 1 is already a multiple of p here, this adds exactly one more block for the
    // closing anchor: with p = 16, 111 becomes 127.
    last = p * ((last + 1 + p) / p) - 1;
    plan->udf->WriteClosingAnchor(plan->tail, plan->tailSector, last);
  }
  if (!plan->tail.PadToSectors(last + 1 - plan->tailSector)) return L_FAILED;
  if (fs.iso) {
    plan->iso->Finalise(plan->header, plan->directories, plan->tail, last, plan->tailSector, nullptr, false);
    if (fs.joliet)
      plan->joliet->Finalise(plan->header, plan->directories, plan->tail, last, plan->tailSector, nullptr, false);
  }
  plan->lastSector = last;
  // Several writer calls above return no status that is checked, so their failures come to light
  // only here.
  const bool failed = (plan->iso && plan->iso->Failed()) || (plan->joliet && plan->joliet->Failed()) ||
                      (plan->udf && plan->udf->Failed());
  return failed ? L_FAILED : L_DONE;
}

namespace {

// Writes the image front to back through one buffer; blocks of zeros are
// skipped and become holes.
class LDiscImageOutput {
 public:
  // The unit for both the zero test and the largest single write. The buffer holds four of them.
  static constexpr size_t kBlock = 1 << 20;

  explicit LDiscImageOutput(LFile& file) : file_(file), buffer_(4 * kBlock) {}

  // Null data stands for n zero bytes. The buffer is flushed as soon as it fills, so input longer
  // than the buffer goes through in pieces.
  bool Put(const uint8_t* data, size_t n) {
    while (n) {
      const size_t room = buffer_.size() - used_;
      const size_t take = n < room ? n : room;
      if (data)
        memcpy(buffer_.data() + used_, data, take);
      else
        memset(buffer_.data() + used_, 0, take);
      used_ += take;
      if (data) data += take;
      n -= take;
      if (used_ == buffer_.size() && !Flush()) return false;
    }
    return true;
  }

  // Lends the free end of the buffer so that a file can be read straight into it. The caller must
  // fill no more than *n bytes and then pass the filled count to Advance, which does no range
  // check of its own.
  uint8_t* Space(size_t* n) {
    if (used_ == buffer_.size() && !Flush()) return nullptr;
    *n = buffer_.size() - used_;
    return buffer_.data() + used_;
  }
  bool Advance(size_t n) {
    used_ += n;
    return used_ < buffer_.size() || Flush();
  }

  bool Flush() {
    size_t at = 0;
    while (at < used_) {
      const size_t n = used_ - at < kBlock ? used_ - at : kBlock;
      // A zero block only moves position_. The next write seeks past it, leaving a gap that reads
      // back as zeros.
      if (IsZero(buffer_.data() + at, n)) {
        position_ += n;
        holeAtEnd_ = true;
      } else {
        if (!file_.SeekTo(position_) || !WriteAll(buffer_.data() + at, n)) return false;
        position_ += n;
        holeAtEnd_ = false;
      }
      at += n;
    }
    used_ = 0;
    return true;
  }

  // Must be called last. Skipped zeros at the end never reached the file, so its length has to be
  // set explicitly: one 1 MiB block of data followed by 3 MiB of zeros would otherwise leave a 1
  // MiB file instead of 4 MiB.
  bool Finish() {
    if (!Flush()) return false;
    if (!holeAtEnd_) return true;
    return file_.SeekTo(position_) && SetEndOfFile(file_.Handle());
  }

  // Counts bytes still in the buffer, so callers can compare it with planned offsets without
  // flushing first.
  uint64_t Position() const { return position_ + used_; }

 private:
  // Compares eight bytes at a time, then the remainder singly: 13 bytes are one word and five
  // bytes.
  static bool IsZero(const uint8_t* p, size_t n) {
    const uint64_t* words = reinterpret_cast<const uint64_t*>(p);
    for (size_t i = 0; i < n / 8; ++i)
      if (words[i]) return false;
    for (size_t i = n / 8 * 8; i < n; ++i)
      if (p[i]) return false;
    return true;
  }
  bool WriteAll(const uint8_t* p, size_t n) {
    while (n) {
      const uint32_t piece = static_cast<uint32_t>(n > kBlock ? kBlock : n);
      const uint32_t done = file_.Write(p, piece);
      // Short writes are continued, but a write of nothing counts as failure, since the loop would
      // otherwise never end.
      if (done == 0) return false;
      p += done;
      n -= done;
    }
    return true;
  }

  LFile& file_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  uint64_t position_ = 0;
  bool holeAtEnd_ = false;
};

// State shared by all levels of the CopyDiscFiles recursion. Once result is not L_DONE, each level
// stops at its next entry.
struct LDiscImageCopy {
  LDiscImageOutput* out;
  LCancelCheck* cancel;
  uint64_t total;
  uint64_t done;
  LResult result;
};

void CopyDiscFiles(LDiscImageCopy& copy, LDiscFileNode* folder) {
  for (auto& entry : folder->children) {
    if (copy.result != L_DONE) return;
    LDiscFileNode* child = entry.second;
    if (child->isFolder) {
      CopyDiscFiles(copy, child);
      continue;
    }
    // The walk must meet files in the order their sectors were assigned. A mismatch stops the copy
    // before data lands at an offset the directories do not point to.
    if (copy.out->Position() != static_cast<uint64_t>(child->firstSector) * L_DISC_SECTOR) {
      copy.result = L_FAILED;
      return;
    }
    LFile source = LFile::OpenForReadNoRetry(child->sourcePath.c_str());
    // The sectors were planned from the recorded size, so a file that has since grown or shrunk
    // would no longer fit its place.
    if (!source.IsOpen() || source.GetSize() != child->size) {
      const std::wstring message = L"The file changed or cannot be read: " + child->sourcePath;
      copy.cancel->ReportError(message.c_str());
      copy.result = L_FAILED;
      return;
    }
    uint64_t left = child->size;
    while (left) {
      size_t room = 0;
      uint8_t* space = copy.out->Space(&room);
      if (!space) {
        copy.result = L_FAILED;
        return;
      }
      // Room is at most the 4 MiB buffer, so the cast cannot lose bits. It also bounds how much is
      // copied between two cancel checks.
      const uint32_t want = static_cast<uint32_t>(left < room ? left : room);
      if (!source.ReadExactly(space, want) || !copy.out->Advance(want)) {
        copy.result = L_FAILED;
        return;
      }
      left -= want;
      copy.done += want;
      if (copy.cancel->IsCancelled()) {
        copy.result = L_CANCELLED;
        return;
      }
      copy.cancel->SetProgress(copy.total ? static_cast<double>(copy.done) / copy.total : 0);
    }
    // Zeros fill the file's last sector so that the next file starts on a sector boundary.
    const uint64_t padding = child->DataSectors() * L_DISC_SECTOR - child->size;
    if (!copy.out->Put(nullptr, padding)) copy.result = L_FAILED;
  }
}

}  // namespace

LResult WriteDiscImageFile(LDiscImagePlan& plan, const wchar_t* path, LCancelCheck& cancel) {
  // Sector numbers are used directly as offsets in the file, which holds only for a session
  // starting at 0. A plan made from an existing image has no buffers to write.
  if (plan.sessionStart != 0 || !plan.volume || plan.sourceImagePath) return L_FAILED;
  LFile file = LFile::InitCreate(path);
  if (!file.IsOpen()) {
    cancel.ReportError(L"The image file cannot be created.");
    return L_FAILED;
  }
  LDiscImageOutput out(file);
  // Writes exactly the given number of sectors: what the buffer holds, cut to that length, then
  // zeros. If two sectors are filled and three are asked for, the third is zeros.
  auto putBuffer = [&](const LSectorBuffer& buffer, uint64_t sectors) {
    const uint64_t bytes = sectors * L_DISC_SECTOR;
    const uint64_t have = buffer.HighWater() < bytes ? buffer.HighWater() : bytes;
    return out.Put(buffer.Data(), have) && out.Put(nullptr, bytes - have);
  };
  if (!putBuffer(plan.header, plan.firstDirectorySector) ||
      !putBuffer(plan.directories, plan.firstFileSector - plan.firstDirectorySector))
    return L_FAILED;
  LDiscImageCopy copy{&out, &cancel, plan.volume->Root()->size, 0, L_DONE};
  CopyDiscFiles(copy, plan.volume->Root());
  if (copy.result != L_DONE) return copy.result;
  // The tail was built for this exact position, so the file data must end right where it begins.
  if (out.Position() != static_cast<uint64_t>(plan.tailSector) * L_DISC_SECTOR) return L_FAILED;
  if (!putBuffer(plan.tail, plan.lastSector + 1 - plan.tailSector) || !out.Finish()) {
    cancel.ReportError(L"The image file cannot be written.");
    return L_FAILED;
  }
  return L_DONE;
}
