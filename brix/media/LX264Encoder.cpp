/*
 * Encodes I420 pictures to H.264 by driving a separate program through a command channel, while
 * the picture and encoded bytes travel through a shared memory window. Start creates the window,
 * launches the program and exchanges the start record; the encoder stays failed unless all of that
 * goes through. A caller then alternates EncodeFrame and GetPacket, since one reply can wait at a
 * time. After the last frame HasPending switches GetPacket to flushing, and it is called until it
 * returns false. The commands and replies form one unframed sequence, so each reply must be read
 * whole before the next command is written.
 */
#include "media/LX264Encoder.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "gen/LFile.h"
#include "gen/LSettings.h"
#include "media/LFrameSource.h"
#include "product/LComponents.h"

namespace {

constexpr wchar_t kComponent[] = L"x264enc5";
constexpr wchar_t kProgramFile[] = L"x264enc5.exe";
// The longest command line a piped child takes.
constexpr size_t kCommandLineMax = 4095;

// Each plane's bytes at its stride: Y height rows, U and V height / 2.
struct PlaneLayout {
  uint32_t size[3];
  uint32_t stride[3];
  // Kept in 64 bits because three planes that each fit in 32 bits can together exceed them.
  uint64_t total;
};

// For a 640x480 picture with strides 640, 320 and 320 the sizes are 307200, 76800 and 76800, total
// 460800. The height must not be negative, because the cast to unsigned would turn it into a huge
// row count; EncodeFrame ensures this by matching the image to format_ first.
bool LayoutPlanes(const LImageInfo& info, PlaneLayout* layout) {
  const int32_t strides[3] = {info.stride0, info.stride1, info.stride2};
  const int64_t rows[3] = {info.height, info.height / 2, info.height / 2};
  layout->total = 0;
  for (int i = 0; i < 3; i++) {
    if (strides[i] <= 0) return false;
    const uint64_t bytes = uint64_t(strides[i]) * uint64_t(rows[i]);
    if (bytes > UINT32_MAX) return false;
    layout->size[i] = uint32_t(bytes);
    layout->stride[i] = uint32_t(strides[i]);
    layout->total += bytes;
  }
  return true;
}

}  // namespace

int32_t X264QualityValue(int32_t qualityIndex) {
  return LVideoOutputSettings::GetQualityValue(qualityIndex, L_MUX_CODEC_H264);
}

LX264Settings X264SettingsFromCodec(const LCodecSettings& codec) {
  LX264Settings settings;
  settings.useQualityScale = codec.video.useQualityScale;
  settings.qualityIndex = codec.video.qualityIndex;
  settings.bitRate = codec.video.bitrateKbps;
  return settings;
}

bool LX264ProcessChannel::Start(const wchar_t* commandLine, DWORD inputPipeSize, DWORD outputPipeSize) {
  return process_.Start(commandLine, inputPipeSize, outputPipeSize);
}

bool LX264ProcessChannel::Write(const void* data, DWORD n) { return process_.Write(data, n); }

bool LX264ProcessChannel::ReadExact(void* buffer, DWORD n) { return process_.ReadExact(buffer, n); }

bool LX264ProcessChannel::IsRunning() { return process_.IsRunning(); }

// On failure the path is left empty, which BuildX264CommandLine later rejects.
bool FindX264Program(wchar_t path[MAX_PATH]) {
  wchar_t component[MAX_PATH];
  path[0] = 0;
  if (!GetComponentPath(kComponent, component)) return false;
  const size_t n = wcslen(component);
  // The component may be a folder or the program file itself. A trailing slash or an existing
  // folder means the program's name is appended, so D:\tools becomes D:\tools\x264enc5.exe;
  // anything else is copied as it stands.
  if (n > 0 && (component[n - 1] == L'\\' || component[n - 1] == L'/' || IsFolder(component))) {
    const wchar_t* separator = component[n - 1] == L'\\' || component[n - 1] == L'/' ? L"" : L"\\";
    const int written = _snwprintf(path, MAX_PATH, L"%ls%ls%ls", component, separator, kProgramFile);
    // _snwprintf returns a negative number when the text is cut, and exactly MAX_PATH when it fits
    // without its terminator, so both results count as too long.
    if (written < 0 || written >= MAX_PATH || !PathExists(path)) {
      path[0] = 0;
      return false;
    }
    return true;
  }
  wcscpy(path, component);
  return true;
}

// Produces the quoted path and no arguments, as the settings go through the pipe instead. On
// failure the buffer holds an empty string, provided it has room for one.
bool BuildX264CommandLine(const wchar_t* programPath, wchar_t* commandLine, size_t units) {
  if (!commandLine || units == 0) return false;
  commandLine[0] = 0;
  if (!programPath || !programPath[0]) return false;
  const size_t n = wcslen(programPath);
  // Inside quotes a backslash before the closing quote escapes it, and a quote
  // ends the argument: either would let the rest of the path become
  // arguments of its own. Such paths cannot name the program's file anyway.
  if (wcschr(programPath, L'"') || programPath[n - 1] == L'\\') return false;
  // The two quotes add 2 to the path and the terminator needs one more unit: a path of 10
  // characters needs a buffer of at least 13.
  if (n + 2 >= units || n + 2 > kCommandLineMax) return false;
  commandLine[0] = L'"';
  wmemcpy(commandLine + 1, programPath, n);
  commandLine[n + 1] = L'"';
  commandLine[n + 2] = 0;
  return true;
}

LX264Encoder::LX264Encoder(const LImageInfo& frameFormat, const LCodecSettings& settings, int32_t threads,
                           uint8_t settingsFlag, uint8_t bluRay, int32_t profile, uint8_t bluRay2)
    : LX264Encoder(frameFormat, X264SettingsFromCodec(settings), threads, settingsFlag, bluRay, profile, bluRay2) {}

LX264Encoder::LX264Encoder(const LImageInfo& frameFormat, const LX264Settings& settings, int32_t threads,
                           uint8_t settingsFlag, uint8_t bluRay, int32_t profile, uint8_t bluRay2)
    : channel_(new LX264ProcessChannel) {
  wchar_t program[MAX_PATH];
  // A missing component still makes the window first, as the start does;
  // the empty path then fails at the command line.
  if (!FindX264Program(program)) program[0] = 0;
  Start(program, frameFormat, settings, threads, settingsFlag, bluRay, profile, bluRay2);
}

// Takes ownership of the channel, which the destructor deletes even if the start failed.
LX264Encoder::LX264Encoder(LX264Channel* channel, const wchar_t* programPath, const LImageInfo& frameFormat,
                           const LX264Settings& settings, int32_t threads, uint8_t settingsFlag, uint8_t bluRay,
                           int32_t profile, uint8_t bluRay2)
    : channel_(channel) {
  Start(programPath, frameFormat, settings, threads, settingsFlag, bluRay, profile, bluRay2);
}

LX264Encoder::~LX264Encoder() {
  if (started_ && channel_ && channel_->IsRunning()) {
    // Reading the reply makes the destructor wait until the program has answered the close
    // command. It depends on started_ rather than failed_, so a program whose start exchange
    // failed is still told to close.
    uint8_t command[4 + L_X264_CLOSE_SIZE];
    const size_t n = BuildX264CloseCommand(command);
    uint8_t reply[L_X264_CLOSE_REPLY_SIZE];
    if (channel_->Write(command, DWORD(n))) channel_->ReadExact(reply, sizeof(reply));
  }
  // The program ends (and unmaps the window) before its file is deleted.
  delete channel_;
  channel_ = nullptr;
  delete[] config_;
  window_.Close();
}

void LX264Encoder::Start(const wchar_t* programPath, const LImageInfo& frameFormat, const LX264Settings& settings,
                         int32_t threads, uint8_t settingsFlag, uint8_t bluRay, int32_t profile, uint8_t bluRay2) {
  // Every early return below leaves the encoder failed; the flag is cleared at the very end.
  failed_ = true;
  if (!channel_) return;
  // The chroma planes have half the width and height, so odd dimensions are refused.
  if (frameFormat.width <= 0 || frameFormat.height <= 0 || frameFormat.format != L_PIXEL_FORMAT_I420 ||
      (frameFormat.width & 1) || (frameFormat.height & 1))
    return;
  format_ = frameFormat;
  if (format_.stride0 <= 0 || format_.stride1 <= 0 || format_.stride2 <= 0) format_.UpdateStrides();
  const uint64_t dataSize = format_.GetDataSize64();
  if (dataSize == 0 || dataSize >= (uint64_t(1) << 32)) return;
  // Twice the picture size leaves room for encoded data behind the picture. With a data size of
  // 460800 the window is 921600 bytes, and a picture of that size leaves 460800 for the reply.
  if (!window_.Create(dataSize * 2)) return;

  wchar_t commandLine[MAX_PATH + 3];
  if (!programPath || !BuildX264CommandLine(programPath, commandLine, MAX_PATH + 3)) return;
  if (!channel_->Start(commandLine, L_X264_PIPE_SIZE, L_X264_PIPE_SIZE)) return;
  started_ = true;

  LX264StartRecord record;
  record.globalHeaders = settingsFlag;
  record.width = format_.width;
  record.height = format_.height;
  record.aspectNumerator = format_.aspectNumerator;
  record.aspectDenominator = format_.aspectDenominator;
  // Quality and bit rate exclude each other: the one not in use is sent as zero.
  record.quality = settings.useQualityScale ? X264QualityValue(settings.qualityIndex) : 0.0;
  record.threads = threads;
  // The program opens the window by this path: one that does not fit whole
  // would open some other file.
  const int pathBytes = WideCharToMultiByte(CP_UTF8, 0, window_.Path(), -1, record.windowPath,
                                            int(L_X264_WINDOW_PATH_SIZE), nullptr, nullptr);
  if (pathBytes <= 0) return;
  record.bluRay = bluRay;
  strcpy(record.profile, X264ProfileName(profile));
  record.bluRay2 = bluRay2;
  record.bitRate = settings.useQualityScale ? 0 : settings.bitRate;

  uint8_t command[4 + L_X264_START_SIZE];
  const size_t n = BuildX264StartCommand(record, command);
  uint8_t reply[L_X264_START_REPLY_SIZE];
  if (!channel_->Write(command, DWORD(n)) || !channel_->ReadExact(reply, sizeof(reply))) return;
  const uint32_t configSize = ReadX264StartReply(reply);
  if (configSize > 0) {
    // The configuration is a few dozen bytes; more than the window holds is
    // not a configuration.
    if (configSize > window_.Size()) return;
    config_ = new (std::nothrow) uint8_t[configSize];
    if (!config_) return;
    if (channel_->ReadExact(config_, configSize)) {
      configSize_ = configSize;
    } else {
      delete[] config_;
      config_ = nullptr;
    }
  }
  WriteSetting(L"Software", L"RunningEncoder", L"X264");
  failed_ = false;
}

// Returns false so that callers can fail and return in one statement; the waiting packet is
// dropped too.
bool LX264Encoder::Fail() {
  failed_ = true;
  waiting_ = false;
  return false;
}

bool LX264Encoder::Exchange(const uint8_t* command, size_t size, LX264PictureReply* reply) {
  uint8_t bytes[L_X264_PICTURE_REPLY_SIZE];
  // Once a command or its reply is cut, the two sides no longer agree where
  // the next record begins: the encoder stays failed.
  if (!channel_->Write(command, DWORD(size)) || !channel_->ReadExact(bytes, sizeof(bytes))) return Fail();
  ReadX264PictureReply(bytes, reply);
  return true;
}

bool LX264Encoder::EncodeFrame(LVideoFrame* frame) {
  // failed_ has to be tested first, because a null channel leaves the encoder failed and is not
  // checked again here. A packet not yet collected blocks the next frame, whose reply could
  // overwrite its bytes in the window.
  if (failed_ || !frame || !channel_->IsRunning() || waiting_) return false;
  LImage& image = frame->image;
  if (!image.IsValid() || image.format != L_PIXEL_FORMAT_I420 || !image.StridesHoldRows() ||
      image.width != format_.width || image.height != format_.height)
    return false;
  // A frame that does not advance the time is skipped and reported as success, so duplicates do
  // not stop the encoding.
  if (int64_t(frame->time) <= lastTime_) return true;

  PlaneLayout layout;
  // The frame's strides may differ from those the window was sized for, so its real total is
  // checked again.
  if (!LayoutPlanes(image, &layout) || layout.total > window_.Size()) return false;
  const uint8_t* planes[3] = {image.GetBits(), image.GetPlane1(), image.GetPlane2()};
  if (!planes[0] || !planes[1] || !planes[2]) return false;
  LX264EncodeRecord record;
  uint8_t* view = static_cast<uint8_t*>(window_.View());
  uint32_t offset = 0;
  for (int i = 0; i < 3; i++) {
    // Planes are copied with their row padding and packed one after another. In the 640x480
    // example the offsets are 0, 307200 and 384000, and dataEnd is 460800.
    memcpy(view + offset, planes[i], layout.size[i]);
    record.planeOffset[i] = offset;
    record.planeSize[i] = layout.size[i];
    record.planeStride[i] = layout.stride[i];
    offset += layout.size[i];
  }
  record.dataEnd = offset;
  record.room = uint32_t(window_.Size() - offset);
  record.time = frame->time;

  uint8_t command[4 + L_X264_ENCODE_SIZE];
  const size_t n = BuildX264EncodeCommand(record, command);
  LX264PictureReply reply;
  if (!Exchange(command, n, &reply)) return false;
  // The data lies after the picture; a size past the window is not data.
  if (reply.size > record.room) return Fail();
  lastTime_ = frame->time;
  // A size of zero is no error: the frame was accepted but there is no packet to collect yet.
  if (reply.size > 0) {
    reply_ = reply;
    waitingData_ = view + record.dataEnd;
    waiting_ = true;
  }
  return true;
}

// Reports true without asking the program; the end of the stream shows when GetPacket gets an
// empty flush reply.
bool LX264Encoder::HasPending() {
  flushing_ = true;
  return true;
}

// The packet's data points into the window and is not a copy, so it must be used before the next
// EncodeFrame or flushing GetPacket call, and before the encoder is destroyed.
bool LX264Encoder::GetPacket(LEncodedPacket* packet) {
  if (failed_ || !packet) return false;
  if (flushing_ && !waiting_) {
    // A program that is gone takes the pictures it held back with it.
    if (!channel_->IsRunning()) return Fail();
    uint8_t command[4 + L_X264_FLUSH_SIZE];
    const size_t n = BuildX264FlushCommand(uint32_t(window_.Size()), command);
    LX264PictureReply reply;
    if (!Exchange(command, n, &reply)) return false;
    if (reply.size == 0) return false;
    if (reply.size > window_.Size()) return Fail();
    reply_ = reply;
    // No picture accompanies a flush, so the data starts at the beginning of the window and may
    // fill all of it.
    waitingData_ = static_cast<uint8_t*>(window_.View());
    waiting_ = true;
  }
  if (!waiting_) return false;
  waiting_ = false;
  packet->pts = reply_.pts;
  packet->dts = reply_.dts;
  // Times count in milliseconds: a pts of 2000 is two seconds.
  packet->timeBase = LRational{1, 1000};
  packet->flags = reply_.key ? L_PACKET_KEY : 0;
  packet->data = waitingData_;
  packet->size = reply_.size;
  return reply_.size != 0;
}
