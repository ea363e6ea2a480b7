// Ripping audio CD tracks: the table of contents, READ CD in a double-buffered
// loop, and the ".cda" placeholder files that name a track.
#include "audio/LCdAudio.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <new>

#include "audio/LPcmFileStream.h"
#include "audio/LSampleConvert.h"
#include "audio/LWavFile.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LMemory.h"

namespace {

// The atomic covers the pointer only. The object isn't owned here and has to outlive each rip that
// uses it.
std::atomic<LCdDriveAccess*> installedAccess{nullptr};

constexpr uint16_t kCdReadFeature = 0x1E;
// Serves both as the size of the answer buffer and as the length announced to the drive, so the
// two can't drift apart.
constexpr uint32_t kTocAllocation = 2550;
constexpr DWORD kTocTimeoutMs = 20000;
constexpr DWORD kReadTimeoutMs = 40000;
constexpr int kFirstReadSectors = 13;
// The sector buffers are allocated for this many sectors, so kFirstReadSectors must not exceed it.
constexpr int kReadSectors = 27;
constexpr int kFloatSamples = 16384;

// The drive answers with the high byte first, while the RIFF based .cda files store the low byte
// first, hence the two sets of readers.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The descriptor bytes of a READ TOC answer: the data length field counts
// the bytes after itself, of which the first two are the header's. A length
// beyond the answer is cut to it.
bool TocBody(const uint8_t* data, size_t size, const uint8_t** body, size_t* length) {
  if (!data || size < 4) return false;
  // A field of 18 leaves 16 descriptor bytes, which is two entries of the formatted table. A field
  // of 0 or 1 goes negative and is refused.
  const int declared = int(uint32_t(data[0]) << 8 | data[1]) - 2;
  if (declared < 0) return false;
  *body = data + 4;
  *length = std::min(size_t(declared), size - 4);
  return true;
}

bool ParseFormattedToc(const uint8_t* body, size_t length, LCdToc* toc) {
  // Each descriptor takes 8 bytes and the last one is the lead-out, so three descriptors mean two
  // tracks. Fewer than two can't give a track its end.
  const size_t descriptors = length / 8;
  if (descriptors < 2) return false;
  const size_t tracks = std::min<size_t>(descriptors - 1, L_CD_MAX_TRACKS);
  // Runs one entry past the tracks, since the last track's length needs the start that follows it.
  // The tracks array therefore has to hold L_CD_MAX_TRACKS + 1 entries.
  for (size_t i = 0; i <= tracks; ++i) {
    const uint8_t* d = body + i * 8;
    toc->tracks[i].start = int32_t(Be32(d + 4));
    toc->tracks[i].audio = (d[1] & ~0x20) != 0x14;
    toc->tracks[i].length = 0;
  }
  for (size_t i = 0; i < tracks; ++i) {
    // The subtraction is done in 64 bits because the starts come straight from the drive and could
    // overflow 32. A start that goes backwards rejects the whole table.
    const int64_t span = int64_t(toc->tracks[i + 1].start) - toc->tracks[i].start;
    if (span < 0 || span > 0x7FFFFFFF) return false;
    toc->tracks[i].length = int32_t(span);
  }
  toc->count = int(tracks);
  return true;
}

bool IsUsedFullTocControl(uint8_t adrControl) {
  switch (adrControl & ~0x20) {
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x14:
    case 0x16: return true;
    default: return false;
  }
}

// Walks 11-byte descriptors that carry a session number. A track's length is only known once the
// next track or a lead-out has been seen, so each track closes the one before it and the last is
// closed after the loop.
bool ParseFullToc(const uint8_t* body, size_t length, LCdToc* toc) {
  int count = 0;
  int32_t lastLeadOut = -1;
  // The lead-out of each disc session (by its number) seen so far.
  int32_t sessionLeadOut[256];
  std::fill(std::begin(sessionLeadOut), std::end(sessionLeadOut), -1);
  int previousSession = -1;
  for (size_t offset = 0; offset + 11 <= length; offset += 11) {
    const uint8_t* d = body + offset;
    if (!IsUsedFullTocControl(d[1])) continue;
    const int session = d[0];
    const uint8_t point = d[3];
    // Minutes, seconds and frames become a sector address at 75 frames a second, less the 150
    // frames before sector 0. So 0:02:00 gives 0 and 1:00:00 gives 4350.
    const int32_t address = int32_t(d[8]) * 4500 + int32_t(d[9]) * 75 + d[10] - 150;
    if (point == 0xA2) {
      sessionLeadOut[session] = address;
      lastLeadOut = address;
      continue;
    }
    if (point < 1 || point > 99) continue;
    // Too many tracks fail here, whereas ParseFormattedToc cuts the list.
    if (count == L_CD_MAX_TRACKS) return false;
    if (count > 0) {
      // The last track of a session ends at that session's lead-out, not at the next track, as the
      // gap between sessions holds no track data. With a start of 200000, a lead-out of 220000 and
      // the next track at 231400, the length is 20000.
      const int32_t end = session != previousSession ? sessionLeadOut[previousSession] : address;
      // The session's lead-out has to appear before the next session's first track; otherwise the
      // entry is still -1 and the table is refused.
      if (end < 0) return false;
      toc->tracks[count - 1].length = end - toc->tracks[count - 1].start;
    }
    const uint8_t control = d[1] & ~0x20;
    toc->tracks[count].start = address;
    toc->tracks[count].audio = control >= 0x10 && control <= 0x12;
    toc->tracks[count].length = 0;
    previousSession = session;
    ++count;
  }
  if (count == 0 || lastLeadOut < 0) return false;
  toc->tracks[count - 1].length = lastLeadOut - toc->tracks[count - 1].start;
  // The entry after the last track holds the lead-out, as in ParseFormattedToc.
  toc->tracks[count].start = lastLeadOut;
  toc->tracks[count].length = 0;
  toc->tracks[count].audio = 0;
  for (int i = 0; i < count; ++i)
    if (toc->tracks[i].length < 0) return false;
  toc->count = count;
  return true;
}

// Two 16-byte aligned sector buffers and the float buffer of the rip.
struct LCdRipBuffers {
  uint8_t* sectors[2] = {};
  float* samples = nullptr;
  ~LCdRipBuffers() {
    FreeAligned(sectors[0]);
    FreeAligned(sectors[1]);
    FreeAligned(samples);
  }
  // May fail halfway; whatever was obtained is still released by the destructor.
  bool Allocate() {
    sectors[0] = static_cast<uint8_t*>(AlignedAlloc16(kReadSectors * L_CD_SECTOR_BYTES));
    sectors[1] = static_cast<uint8_t*>(AlignedAlloc16(kReadSectors * L_CD_SECTOR_BYTES));
    samples = static_cast<float*>(AlignedAlloc16(kFloatSamples * sizeof(float)));
    return sectors[0] && sectors[1] && samples;
  }
};

// Waits for the read in flight. A cancel still waits for the read to end,
// since the drive writes into the buffer until then.
int WaitForRead(LCdDrive& drive, LCancelCheck& progress, bool* cancelled) {
  int answer = drive.WaitCommand(progress, kReadTimeoutMs);
  if (answer == L_WAIT_CANCELLED) {
    *cancelled = true;
    // The second wait must not end on the same cancel, because the caller returns on it and so
    // frees the buffers.
    LNeverCancel never;
    answer = drive.WaitCommand(never, kReadTimeoutMs);
  }
  return answer;
}

void WriteSectors(const uint8_t* data, int sectors, float* samples, LSampleSink* target) {
  int frames = sectors * L_CD_SECTOR_FRAMES;
  while (frames > 0) {
    // A block is limited by the float buffer, which holds 8192 stereo frames. At the CD's 588
    // frames a sector, 27 sectors are 15876 frames and go out as 8192 and 7684.
    const int block = std::min(frames, kFloatSamples / 2);
    ConvertPcmSamples(LPcmFormat::kInt16LE, data, samples, block * 2);
    target->Write(samples, block);
    // A stereo frame of 16-bit samples takes 4 bytes.
    data += size_t(block) * 4;
    frames -= block;
  }
}

// The double-buffered READ CD loop from first to last into the 44,100 Hz
// stereo sink.
LResult RipSectors(LCancelCheck& progress, LCdDrive& drive, int32_t first, int32_t last, const wchar_t* name,
                   const LSampleSinkRef& target) {
  wchar_t text[64];
  swprintf(text, 64, L"Loading %ls", name);
  progress.SetText(text, 0);
  progress.SetText(L"Ripping Digital Audio...", 1);
  if (!target.Get() || target->Status() != L_STREAM_GOOD) return L_FAILED;
  // The last sector is included, hence the + 1. An empty track fails instead of giving an empty
  // result.
  const int64_t total = int64_t(last) - first + 1;
  if (total <= 0) return L_FAILED;
  LCdRipBuffers buffers;
  if (!buffers.Allocate()) return L_FAILED;

  int64_t next = first;
  int current = 0;
  int inFlight = int(std::min<int64_t>(kFirstReadSectors, total));
  // The loop expects a read in flight at each pass, so the first one is started ahead of it.
  if (!ReadCdSectors(drive, int32_t(next), inFlight, buffers.sectors[current])) return L_FAILED;
  next += inFlight;
  int64_t done = 0;
  bool cancelled = false;
  for (;;) {
    const int answer = WaitForRead(drive, progress, &cancelled);
    // Sense key 1 is SCSI's recovered error, where the data is still good, so only higher keys
    // fail the rip.
    if (answer != L_WAIT_SIGNALLED || !drive.LastCommandSucceeded() || drive.LastSenseKey() > 1) return L_FAILED;
    // Tested only once the read has ended, since returning destroys the buffers.
    if (cancelled || progress.IsCancelled()) return L_CANCELLED;
    // The finished read's size and buffer are saved first, because the next read reuses both
    // variables.
    const int completed = inFlight;
    const int completedBuffer = current;
    inFlight = 0;
    // The next read starts before the finished buffer is converted, so the drive keeps working
    // meanwhile. The two buffers take turns, and 100 sectors are read as 13, 27, 27, 27 and 6.
    if (next <= last) {
      current ^= 1;
      inFlight = int(std::min<int64_t>(kReadSectors, int64_t(last) - next + 1));
      if (!ReadCdSectors(drive, int32_t(next), inFlight, buffers.sectors[current])) {
        // The buffer just read is still good; nothing is in flight.
        WriteSectors(buffers.sectors[completedBuffer], completed, buffers.samples, target.Get());
        return L_FAILED;
      }
      next += inFlight;
    }
    WriteSectors(buffers.sectors[completedBuffer], completed, buffers.samples, target.Get());
    done += completed;
    progress.SetProgress(double(done) / double(total));
    if (inFlight == 0) break;
  }
  progress.Wait(500);
  return L_DONE;
}

}  // namespace

void SetCdDriveAccess(LCdDriveAccess* access) { installedAccess.store(access); }
LCdDriveAccess* GetCdDriveAccess() { return installedAccess.load(); }

void BuildReadTocCommand(uint8_t format, uint8_t cdb[10]) {
  // Byte 1 is zero to ask for block addresses instead of minutes and seconds, the form
  // ParseFormattedToc reads. The length goes high byte first: 2550 becomes 0x09, 0xF6.
  const uint8_t block[10] = {0x43, 0, format, 0, 0, 0, 1, uint8_t(kTocAllocation >> 8), uint8_t(kTocAllocation), 0};
  memcpy(cdb, block, sizeof(block));
}

// The command has three bytes for the count but only the lowest is filled, which is why
// ReadCdSectors refuses more than 255.
void BuildReadCdCommand(int32_t first, int count, uint8_t cdb[12]) {
  const uint32_t lba = uint32_t(first);
  const uint8_t block[12] = {
      0xBE, 0x04, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0, uint8_t(count), 0xF0,
      0,    0};
  memcpy(cdb, block, sizeof(block));
}

bool ParseCdToc(const uint8_t* data, size_t size, bool fullToc, LCdToc* toc) {
  const uint8_t* body;
  size_t length;
  if (!toc || !TocBody(data, size, &body, &length)) return false;
  // Parsed into a local table, so a failure halfway leaves the caller's table as it was.
  LCdToc parsed;
  if (!(fullToc ? ParseFullToc(body, length, &parsed) : ParseFormattedToc(body, length, &parsed))) return false;
  *toc = parsed;
  return true;
}

bool ReadCdToc(LCdDrive& drive, LCdToc* toc) {
  const bool full = drive.HasFeature(kCdReadFeature);
  uint8_t cdb[10];
  // The same flag picks the request format here and the parser below; the two layouts are not
  // interchangeable.
  BuildReadTocCommand(full ? 2 : 0, cdb);
  // The parser gets the full buffer size, not the number of bytes received. Zeroed bytes make an
  // unfilled answer declare no length, and it is then refused.
  uint8_t answer[kTocAllocation] = {};
  if (!drive.SendCommand(cdb, sizeof(cdb), answer, kTocAllocation, kTocTimeoutMs)) return false;
  return ParseCdToc(answer, kTocAllocation, full, toc);
}

bool ReadCdSectors(LCdDrive& drive, int32_t first, int count, void* buffer) {
  if (count < 1 || count > 255) return false;
  uint8_t cdb[12];
  BuildReadCdCommand(first, count, cdb);
  // Only starts the read: the buffer has to stay valid until WaitCommand reports its end.
  return drive.StartCommand(cdb, sizeof(cdb), buffer, uint32_t(count) * L_CD_SECTOR_BYTES);
}

LResult RipCdTrackFromDrive(LCancelCheck& progress, LCdDrive& drive, int trackIndex, int32_t offset,
                            const LSampleSinkRef& target) {
  LCdToc toc;
  if (!ReadCdToc(drive, &toc) || trackIndex < 0 || trackIndex >= toc.count) return L_FAILED;
  // Computed in 64 bits so that the sums can't overflow before the range check, which makes the
  // casts below lossless. The offset moves both ends: start 1000, length 500 and offset 10 give
  // sectors 1010 to 1509.
  const int64_t first = int64_t(offset) + toc.tracks[trackIndex].start;
  const int64_t last = first + toc.tracks[trackIndex].length - 1;
  if (first < 0 || last > 0x7FFFFFFF) return L_FAILED;
  wchar_t name[32];
  swprintf(name, 32, L"Track %d", trackIndex + 1);
  // The rip writes 44,100 Hz stereo; the target takes it through converters.
  // A target of more channels would get copies of the pair, not CD audio.
  if (!target.Get() || (target->Channels() != 1 && target->Channels() != 2)) {
    progress.ReportError(L"Only supports conversion of CD tracks to mono or stereo.");
    return L_FAILED;
  }
  LSampleSinkRef sink = CreateChannelConvertSink(CreateRateConvertSink(target, 44100), 2);
  if (sink.IsBad()) {
    progress.ReportError(L"Only supports conversion of CD tracks to mono or stereo.");
    return L_FAILED;
  }
  return RipSectors(progress, drive, int32_t(first), int32_t(last), name, sink);
}

LResult LoadCdTrack(LCancelCheck& progress, int driveIndex, int trackIndex, int32_t offset,
                    const LSampleSinkRef& target) {
  wchar_t text[64];
  swprintf(text, 64, L"Loading CD Track %d", trackIndex + 1);
  progress.SetText(text, 0);
  progress.SetText(L"Getting Track Information...", 1);
  LCdDriveAccess* access = GetCdDriveAccess();
  if (!access) {
    progress.ReportError(L"CD drive access is not available.");
    return L_FAILED;
  }
  LResult opened = L_FAILED;
  std::unique_ptr<LCdDrive> drive = access->OpenDrive(driveIndex, progress, &opened);
  // Only a cancel is told apart from the other reasons for getting no drive.
  if (!drive) return opened == L_CANCELLED ? L_CANCELLED : L_FAILED;
  return RipCdTrackFromDrive(progress, *drive, trackIndex, offset, target);
}

bool ParseCdaFile(const uint8_t* data, size_t size, LCdaFileInfo* info) {
  if (!data || !info || size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "CDDA", 4) != 0) return false;
  // The chunks end at the RIFF chunk's end or the file's, whichever is first.
  const size_t end = std::min<uint64_t>(size, uint64_t(Le32(data + 4)) + 8);
  size_t offset = 12;
  while (offset + 8 <= end) {
    const uint32_t chunkSize = Le32(data + offset + 4);
    // Compared by subtraction, which can't wrap because the loop condition ensures the 8 header
    // bytes fit.
    if (chunkSize > end - offset - 8) return false;
    if (memcmp(data + offset, "fmt ", 4) == 0) {
      if (chunkSize < 16) return false;
      const uint8_t* f = data + offset + 8;
      info->version = Le16(f);
      info->track = Le16(f + 2);
      info->serial = Le32(f + 4);
      info->start = Le32(f + 8);
      info->length = Le32(f + 12);
      // The fields are already written at this point, so after a false answer the contents of info
      // must not be used.
      return info->track >= 1 && info->track <= L_CD_MAX_TRACKS;
    }
    // RIFF chunks are padded to an even length: one of 5 bytes advances the offset by 14.
    offset += 8 + size_t(chunkSize) + (chunkSize & 1);
  }
  return false;
}

bool ReadCdaFile(const wchar_t* path, LCdaFileInfo* info) {
  LFile file;
  if (!file.OpenForRead(path, 1000)) return false;
  uint8_t bytes[512];
  // Only the first 512 bytes are looked at, so the format chunk has to lie within them. A shorter
  // file is parsed by the length actually read.
  const uint32_t got = file.Read(bytes, sizeof(bytes));
  return ParseCdaFile(bytes, got, info);
}

// The index counts CD drives only, in the order Windows lists them: with C: a hard disk and D: and
// F: CD drives, F: gives 1. The answer 255 means that no drive was found.
int FindCdDriveIndex(const wchar_t* path) {
  if (!path || !path[0] || path[1] != L':') return 255;
  const wchar_t letter = towupper(path[0]);
  wchar_t drives[512];
  const DWORD length = GetLogicalDriveStringsW(512, drives);
  if (length == 0 || length >= 512) return 255;
  int index = 0;
  // The list is a run of terminated strings closed by an empty one.
  for (const wchar_t* drive = drives; *drive; drive += wcslen(drive) + 1) {
    if (GetDriveTypeW(drive) != DRIVE_CDROM) continue;
    if (towupper(drive[0]) == letter) return index;
    ++index;
  }
  return 255;
}

LResult RipCdTrackToWav(const wchar_t* source, const wchar_t* wav, LCancelCheck& cancel) {
  // The track is the one the file says, whatever the file is called.
  LCdaFileInfo info;
  if (!ReadCdaFile(source, &info)) return L_FAILED;
  // ParseCdaFile has accepted only track numbers from 1 up, so the index can't be negative.
  const int trackIndex = info.track - 1;
  const LSampleSinkRef target = CreateWavFileSink(wav, 44100, 2);
  if (target.IsBad()) return L_FAILED;
  return LoadCdTrack(cancel, FindCdDriveIndex(source), trackIndex, 0, target);
}
