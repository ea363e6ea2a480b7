// The burn job: plans the image on its thread, then writes it (or the
// source image) front to back through the packet buffer, reads it back to
// verify, and runs the write sequence of the loaded media around it.
#include <cstring>
#include <string>

#include "gen/LCancelCheck.h"
#include "gen/LTextFormat.h"
#include "media/LBurnDisc.h"
#include "media/LDiscWrite.h"

namespace {

// Plans a disc image and turns the plan into sectors. Run does the planning on the job's own
// thread; Write and RunMediaSequence are called afterwards from the burning thread and rely on the
// finished plan. Write sends either the source image or the header, directories, file data and
// tail through one LDiscWriteBuffer, and the same path compares instead of writing when verifying.
// RunMediaSequence puts the parameter, reserve, flush and close commands of the loaded media
// around it. Errors gather in the job's result, whose details last over both passes.
constexpr uint32_t kFilePiece = 64 * 1024;

}  // namespace

// Only fills in the plan. BurnDisc sets the media, and the layout adjusted to it, before the
// thread starts.
LBurnJob::LBurnJob(LDiscVolume* tree, int layout, const wchar_t* sourceImagePath, const wchar_t* bootImagePath)
    : LThread(L"burn") {
  plan.layout = layout;
  plan.volume = tree;
  plan.sourceImagePath = sourceImagePath;
  plan.bootImagePath = bootImagePath;
}

LBurnJob::~LBurnJob() {
  // The thread works on this object's members, so it must have ended before they are destroyed.
  Stop(INFINITE);
  result.ClearDetails();
}

// Runs on the job's thread. planResult and the rest of the plan may be read only once that thread
// has ended.
void LBurnJob::Run() {
  plan.media = media;
  planResult = PlanDiscImage(&plan, *this);
}

// Walks the tree depth first in the order of children. Data are appended one after the other
// without moving to each file's firstSector, so this order must match the one the plan used. A
// mismatch found while verifying does not stop the walk; the first code met is returned at the
// end.
int32_t LBurnJob::WriteFileData(LDiscWriteBuffer& buffer, LCancelCheck& cancel, LDiscFileNode* folder, bool verify) {
  int32_t first = L_BURN_OK;
  const uint32_t lastSector = plan.lastSector;
  for (auto& entry : folder->children) {
    LDiscFileNode* node = entry.second;
    if (node->isFolder) {
      const int32_t code = WriteFileData(buffer, cancel, node, verify);
      if (code && !first) first = code;
      if (code == L_BURN_CANCELLED) return code;
      continue;
    }
    cancel.SetText(node->sourcePath.c_str(), 1);
    LFile file;
    // A file that cannot be opened is replaced by zeroes over its whole span, so the files behind
    // it stay where the directories point. It is listed in the write pass only, as the verify pass
    // would list it again.
    const bool opened = !node->sourcePath.empty() && file.OpenForRead(node->sourcePath.c_str(), 500);
    if (!opened && !verify)
      result.AddDetail(L_BURN_FILE_NOT_FOUND, nullptr, node->sourcePath.c_str());
    // The data go where the plan put them, whatever the file holds now.
    const uint64_t span = node->DataSectors() * L_DISC_SECTOR;
    // left counts file bytes still to be read, done the bytes of the span already handed on. A
    // file of 5000 bytes in three 2048-byte sectors has a span of 6144: 5000 bytes are read and
    // 1144 zeroes follow.
    uint64_t left = node->size;
    uint64_t done = 0;
    uint8_t* piece = piece_.data();
    bool failedFile = !opened;
    while (done < span) {
      const uint32_t want = static_cast<uint32_t>(span - done < kFilePiece ? span - done : kFilePiece);
      uint32_t got = 0;
      if (!failedFile && left) {
        const uint32_t ask = static_cast<uint32_t>(left < want ? left : want);
        got = file.Read(piece, ask);
        // After a short read nothing more is taken from the file, and the rest of its span is
        // filled with zeroes.
        if (got < ask) failedFile = true;
        left -= got;
      }
      memset(piece + got, 0, want - got);
      const uint32_t firstSector = static_cast<uint32_t>(node->firstSector + done / L_DISC_SECTOR);
      int32_t code = buffer.Append(piece, want);
      // Flushing after each piece brings out a mismatch while its file and sectors are still
      // known, rather than during a later append.
      if (code == L_BURN_OK && verify) code = buffer.Flush();
      if (code == L_BURN_VERIFY_FAILED) {
        // A file that did not open was compared as zeroes, so a mismatch there is neither listed
        // nor returned.
        if (opened) {
          // The range includes both ends: a full 64 KB piece that starts at sector 1000 is
          // reported as 1000 to 1031.
          wchar_t text[LBurnResult::kTextUnits];
          FormatTextW(text, LBurnResult::kTextUnits, L"Error verifying file %s sectors %d to %d",
                      node->sourcePath.c_str(), firstSector,
                      static_cast<int>(firstSector + (want + L_DISC_SECTOR - 1) / L_DISC_SECTOR - 1));
          result.AddDetail(L_BURN_VERIFY_FAILED, nullptr, text);
          if (!first) first = code;
        }
        // Counts the failed piece as passed. If it was the last one, done equals span and the jump
        // below is not needed.
        done += want;
        break;
      }
      if (code) {
        if (!first) first = code;
        if (code == L_BURN_CANCELLED) return code;
        // The buffer's result has the text and sense data of the failure, so it is taken over
        // before leaving.
        result.Assign(buffer.result);
        return code;
      }
      done += want;
      // A share of the whole image, not of the file: 32 sectors out of 320000 add 0.0001.
      progress += static_cast<double>(want / L_DISC_SECTOR) / (lastSector + 1);
      cancel.SetProgress(progress);
    }
    // A piece that failed to compare: the rest of the file is skipped.
    if (done < span) {
      buffer.JumpTo(static_cast<uint32_t>(node->firstSector + node->DataSectors()));
    }
  }
  return first;
}

// Handles the whole image from its first sector, for either a drive or an output file; verify has
// no effect with an output file. SetCode leaves the details of an earlier pass in place. A
// non-zero return is also the code in result.
int32_t LBurnJob::Write(LCancelCheck& cancel, LDiscDrive* drive, LFile* output, bool verify) {
  result.SetCode(0);
  piece_.resize(kFilePiece);
  const uint32_t p = GetMediaBlockSectors(media);
  LDiscWriteBuffer buffer(drive, output, p, verify && !output, cancel);
  // On success the buffer is flushed, as the last data may still be in it, and that can yield an
  // error of its own. A code not yet in result is then filed, with the buffer's text and sense
  // data if it failed with the same code.
  auto finish = [&](int32_t code) {
    if (code == L_BURN_OK) code = buffer.Flush();
    if (code && code != result.code) {
      if (buffer.result.code == code) result.Assign(buffer.result);
      else result.Set(code, nullptr, nullptr);
    }
    return code;
  };
  if (plan.sourceImagePath) {
    LFile source;
    if (!source.OpenForRead(plan.sourceImagePath, 1000)) {
      result.Set(L_BURN_FILE_NOT_FOUND, nullptr, nullptr);
      return L_BURN_FILE_NOT_FOUND;
    }
    const uint64_t size = source.GetSize();
    const uint32_t chunk = p * L_DISC_SECTOR;
    // Rounded up, so the last chunk may be partial. With p at 16 a chunk is 32768 bytes, and a
    // source of 100000 bytes takes 4 chunks. The last has 1696 bytes, is zeroed up to 2048, and
    // the null append makes up the other 30720.
    const uint64_t chunks = (size + chunk - 1) / chunk;
    // Progress runs from 0.05 to 0.95 over the chunks. An empty source skips the loop, so there is
    // no division by zero chunks.
    progress = 0.05;
    std::string bytes(chunk, '\0');
    for (uint64_t i = 0; i < chunks; ++i) {
      const uint32_t want = static_cast<uint32_t>(size - i * chunk < chunk ? size - i * chunk : chunk);
      if (!source.ReadExactly(&bytes[0], want)) return finish(L_BURN_READ_ERROR);
      const uint32_t whole = (want + L_DISC_SECTOR - 1) / L_DISC_SECTOR * L_DISC_SECTOR;
      memset(&bytes[want], 0, whole - want);
      int32_t code = buffer.Append(bytes.data(), whole);
      if (code == L_BURN_OK && whole < chunk) code = buffer.Append(nullptr, chunk - whole);
      if (code) return finish(code);
      progress += 0.9 / chunks;
      cancel.SetProgress(progress);
    }
    return finish(L_BURN_OK);
  }

  cancel.SetText(plan.fileSystems.udf ? L"Writing UDF System Information" : L"Writing Lead-in/Lead-out", 1);
  // Puts out exactly the given number of sectors: what the area holds, cut off at that size, then
  // filler. This keeps the next area on its planned sector.
  auto putBuffer = [&](const LSectorBuffer& area, uint64_t sectors) {
    const uint64_t bytes = sectors * L_DISC_SECTOR;
    const uint64_t have = area.HighWater() < bytes ? area.HighWater() : bytes;
    int32_t code = buffer.Append(area.Data(), have);
    if (code == L_BURN_OK) code = buffer.Append(nullptr, bytes - have);
    return code;
  };
  // The lengths come from the plan's boundaries: the header fills everything from sector 0 to the
  // first directory, and the directories everything up to the first file.
  int32_t code = putBuffer(plan.header, plan.firstDirectorySector);
  if (code == L_BURN_OK) code = putBuffer(plan.directories, plan.firstFileSector - plan.firstDirectorySector);
  if (code) return finish(code);
  code = WriteFileData(buffer, cancel, plan.volume->Root(), buffer.Verifying());
  if (code == L_BURN_OK) code = buffer.Flush();
  if (code) {
    // The walk has already listed the mismatches as details. Setting the code here keeps finish
    // from copying the buffer's result over it.
    if (code == L_BURN_VERIFY_FAILED) result.Set(code, nullptr, nullptr);
    return finish(code);
  }
  // The file data must end exactly where the tail was planned, as the tail is written at the
  // current position.
  if (buffer.CurrentSector() != plan.tailSector) return finish(L_BURN_WRITE_ERROR);
  code = putBuffer(plan.tail, plan.lastSector + 1 - plan.tailSector);
  if (code) return finish(code);

  // On these media further UDF anchors go near the end of the disc, at sectors c - 257 and c - 1,
  // where c is the count GetFreeSectors returns.
  if ((media == 8 || media == 17) && drive) {
    // Fills up to a multiple of p; the outer modulo turns a full p into nothing. With p at 16,
    // sector 1000 gets 8 more sectors and sector 1008 none.
    code = buffer.Append(nullptr, (p - buffer.CurrentSector() % p) % p * L_DISC_SECTOR);
    if (code == L_BURN_OK) code = buffer.Flush();
    if (code == L_BURN_OK && !buffer.Verifying()) code = SynchronizeCache(*drive, cancel, &result);
    int64_t capacity = 0;
    if (code == L_BURN_OK) code = GetFreeSectors(*drive, cancel, media, disc, &capacity, &result);
    if (code) return finish(code);
    const uint32_t c = static_cast<uint32_t>(capacity);
    const uint32_t e = c - 257;
    // Done only if the image ends before the block that holds the first anchor, so no image data
    // is overwritten. With c at 16000 and p at 16, e is 15743 and its block starts at 15728: 15
    // filler sectors, then the anchor. The last anchor, at 15999, follows in the same way from
    // 15984.
    if (buffer.CurrentSector() < e / p * p && plan.udf) {
      buffer.JumpTo(e / p * p);
      if (!buffer.Verifying()) {
        cancel.SetText(L"Writing Anchor Volume Descriptors", 1);
        LSectorBuffer anchor(0);
        plan.udf->WriteClosingAnchor(anchor, e, e);
        code = buffer.Append(nullptr, uint64_t(e - buffer.CurrentSector()) * L_DISC_SECTOR);
        if (code == L_BURN_OK) code = buffer.Append(anchor.Data(), L_DISC_SECTOR);
        if (code == L_BURN_OK) code = buffer.Flush();
        if (code == L_BURN_OK) {
          buffer.JumpTo((c - 1) / p * p);
          code = buffer.Append(nullptr, uint64_t(c - 1 - (c - 1) / p * p) * L_DISC_SECTOR);
        }
        // This anchor is not flushed here; finish does that.
        LSectorBuffer last(0);
        plan.udf->WriteClosingAnchor(last, c - 1, c - 1);
        if (code == L_BURN_OK) code = buffer.Append(last.Data(), L_DISC_SECTOR);
        if (code) return finish(code);
      }
    }
  }
  return finish(L_BURN_OK);
}

// Picks the command sequence by job.media and returns 0 or the first code that stops it. The plan
// must be finished, because its last sector sets the size to reserve.
int32_t RunMediaSequence(LBurnJob& job, LDiscDrive* drive, LFile* output, LCancelCheck& cancel) {
  LBurnResult& result = job.result;
  const int media = job.media;
  if (media == L_MEDIA_IMAGE_FILE) return job.Write(cancel, nullptr, output, false);
  if (!drive) return L_BURN_SCSI_ERROR;
  LDiscDrive& d = *drive;
  // Sectors count from 0, hence one more than the last number.
  const uint32_t sectors = job.plan.lastSector + 1;
  LWriteParameters page;
  uint8_t sensed[56] = {};
  const int sensedLength = ModeSense10(d, cancel, 0x05, sensed, 56);
  // The second byte of a mode page is its length. If the drive returned too little to contain it,
  // 0x32 is used.
  const uint8_t pageLength = sensedLength > 1 ? sensed[1] : 0x32;
  int32_t code;
// Leaves the whole function at the first non-zero code. Steps that can go on after a failure test
// the code by hand instead.
#define L_STEP(expr)             \
  do {                           \
    code = (expr);               \
    if (code) return code;       \
  } while (0)
  switch (media) {
    case 0:
    case 1:
      BuildWriteParameters(L_WRITE_PARAMETERS_CD, pageLength, &page);
      L_STEP(SetWriteParameters(d, cancel, page, &result));
      L_STEP(ReserveTrack(d, cancel, 1, sectors, &result));
      L_STEP(WaitUnitReady(d, cancel, 0, false, true, &result));
      L_STEP(job.Write(cancel, drive, nullptr, false));
      cancel.SetText(L"Finalizing this disc", 1);
      L_STEP(SynchronizeCache(d, cancel, &result));
      code = CloseTrackSession(d, cancel, 1, false, 1, &result);
      // A cancel or a code above 1 stops here, before the session is closed.
      if (code == L_BURN_CANCELLED || code > 1) return code;
      return CloseTrackSession(d, cancel, 2, false, 0, &result);
    case 3:
    case 5:
    case 4:
      // Without the streaming capability, media 4 leaves the switch and takes the restricted
      // overwrite sequence below, as media 14 does.
      if (media == 4 && !job.caps.writes[L_CAP_STREAMING]) break;
      BuildWriteParameters(L_WRITE_PARAMETERS_DAO, pageLength, &page);
      L_STEP(SetWriteParameters(d, cancel, page, &result));
      L_STEP(ReserveTrack(d, cancel, 16, sectors, &result));
      L_STEP(WaitUnitReady(d, cancel, 0, false, true, &result));
      L_STEP(job.Write(cancel, drive, nullptr, false));
      cancel.SetText(L"Finalizing the disc. This could take several minutes...", 1);
      L_STEP(SynchronizeCache(d, cancel, &result));
      code = CloseTrackSession(d, cancel, 1, true, 1, &result);
      if (code == L_BURN_CANCELLED) return code;
      if (code <= 1) return CloseTrackSession(d, cancel, 2, true, 0, &result);
      // When the track close fails, media 3 and 5 give up. Media 4 tries function 2 and then
      // function 3, both with 255, and returns the last code.
      if (media != 4) return code;
      code = CloseTrackSession(d, cancel, 2, true, 255, &result);
      if (code == L_BURN_OK || code == L_BURN_CANCELLED) return code;
      return CloseTrackSession(d, cancel, 3, true, 255, &result);
    case 6:
    case 7:
    case 13:
    case 16:
      L_STEP(ReserveTrack(d, cancel, 16, sectors, &result));
      L_STEP(WaitUnitReady(d, cancel, 0, false, true, &result));
      L_STEP(job.Write(cancel, drive, nullptr, false));
      cancel.SetText(L"Closing this disc", 1);
      L_STEP(SynchronizeCache(d, cancel, &result));
      // Media 16 needs one close with function 6; the other three take function 1 and then 5.
      if (media == 16) return CloseTrackSession(d, cancel, 6, true, 0, &result);
      code = CloseTrackSession(d, cancel, 1, true, 1, &result);
      if (code == L_BURN_CANCELLED || code > 1) return code;
      cancel.SetText(L"Finalizing this disc", 1);
      return CloseTrackSession(d, cancel, 5, true, 0, &result);
    case 8:
    case 9:
    case 17: {
      L_STEP(WaitUnitReady(d, cancel, 0, false, true, &result));
      L_STEP(job.Write(cancel, drive, nullptr, false));
      L_STEP(SynchronizeCache(d, cancel, &result));
      if (media == 17) return L_BURN_OK;
      LDiscInformation disc;
      L_STEP(ReadDiscInformation(d, cancel, &disc, &result));
      // In the MMC standard, status 3 means that background formatting is complete, so there is
      // nothing to wait for or close.
      if (disc.BackgroundFormat() == 3) return L_BURN_OK;
      cancel.SetText(L"Waiting for drive to finish operation...", 1);
      code = CloseTrackSession(d, cancel, 3, true, 0, &result);
      if (code == L_BURN_OK || code == L_BURN_CANCELLED) return code;
      // The second attempt, made only when function 3 failed for a reason other than a cancel.
      return CloseTrackSession(d, cancel, 1, true, 0, &result);
    }
    case 14:
      break;
    default:
      result.Set(L_BURN_SCSI_ERROR, nullptr, nullptr);
      return L_BURN_SCSI_ERROR;
  }
  // Restricted overwrite: a new session of fixed packets over the disc.
  BuildWriteParameters(L_WRITE_PARAMETERS_RESTRICTED_SETUP, pageLength, &page);
  L_STEP(SetWriteParameters(d, cancel, page, &result));
  cancel.SetText(L"Creating new session", 1);
  code = FormatUnit(d, cancel, sectors, 0x15, 16, true, &result);
  if (code) return code;
  L_STEP(WaitUnitReadyBusy(d, cancel, 0, false, true, &result));
  // One parameter set applies to the format and another to the write, so the page is sent again
  // once the drive is ready after formatting.
  BuildWriteParameters(L_WRITE_PARAMETERS_RESTRICTED_WRITE, pageLength, &page);
  L_STEP(SetWriteParameters(d, cancel, page, &result));
  cancel.SetText(L"Please Wait...", 1);
  L_STEP(WaitUnitReady(d, cancel, 0, false, true, &result));
  L_STEP(job.Write(cancel, drive, nullptr, false));
  L_STEP(WaitUnitReady(d, cancel, 0, false, true, &result));
  L_STEP(WaitUnitReady(d, cancel, 0, false, true, &result));
  L_STEP(SynchronizeCache(d, cancel, &result));
  cancel.SetText(L"Closing this disc", 1);
  L_STEP(CloseTrackSession(d, cancel, 1, true, 1, &result));
  return CloseTrackSession(d, cancel, 2, true, 0, &result);
#undef L_STEP
}
