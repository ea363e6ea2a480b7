// The command protocol between the export and its H.264 encoder program
// ("x264enc5"): small binary records on the program's standard input and
// output, pictures and encoded data in a shared window (a temporary file both
// processes map). Every integer is little-endian; every command record ends
// with L_X264_RECORD_END. Both sides build and read the records here, so this
// file needs nothing but the C library: the program compiles it on its own.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t L_X264_RECORD_END = 0x12345;
// Both pipes of the program, in bytes.
constexpr uint32_t L_X264_PIPE_SIZE = 32768;

enum : uint32_t {
  L_X264_COMMAND_START = 1,
  L_X264_COMMAND_ENCODE = 2,
  L_X264_COMMAND_FLUSH = 3,
  L_X264_COMMAND_CLOSE = 4,
};

// Sizes of the records that follow the 4-byte command code, and of the
// replies.
constexpr size_t L_X264_START_SIZE = 327;
constexpr size_t L_X264_START_REPLY_SIZE = 8;
constexpr size_t L_X264_ENCODE_SIZE = 56;
constexpr size_t L_X264_FLUSH_SIZE = 12;
constexpr size_t L_X264_CLOSE_SIZE = 4;
constexpr size_t L_X264_PICTURE_REPLY_SIZE = 25;
constexpr size_t L_X264_CLOSE_REPLY_SIZE = 4;
// Fixed text fields of the start record, zero-padded (a full field has no
// terminating zero).
constexpr size_t L_X264_WINDOW_PATH_SIZE = 256;
constexpr size_t L_X264_PROFILE_SIZE = 20;

// H.264 profile numbers the program knows by name.
enum : int32_t {
  L_H264_PROFILE_BASELINE = 66,
  L_H264_PROFILE_MAIN = 77,
  L_H264_PROFILE_HIGH = 100,
  L_H264_PROFILE_HIGH10 = 110,
  L_H264_PROFILE_HIGH422 = 122,
  L_H264_PROFILE_HIGH444 = 244,
};
// "baseline", "main", "high", "high10", "high422", "high444"; "" for any
// other number (the program then keeps its own choice).
const char* X264ProfileName(int32_t profile);

struct LX264StartRecord {
  uint8_t globalHeaders = 0;  // the flag byte of the codec settings
  int32_t width = 0;
  int32_t height = 0;
  int32_t aspectNumerator = 1;
  int32_t aspectDenominator = 1;
  int32_t timeBaseNumerator = 1;
  int32_t timeBaseDenominator = 1000;  // frame times are milliseconds
  double quality = 0;                  // constant-quality value; 0 with a bit rate
  int32_t threads = 0;
  char windowPath[L_X264_WINDOW_PATH_SIZE + 1] = {};  // UTF-8
  uint8_t bluRay = 0;
  char profile[L_X264_PROFILE_SIZE + 1] = {};
  uint8_t bluRay2 = 0;
  int32_t bitRate = 0;  // kbit/s; 0 with a quality value
  int32_t reserved = -1;
};

// Where a picture lies in the window, and the room after it for the data.
struct LX264EncodeRecord {
  uint32_t planeOffset[3] = {};
  uint32_t planeSize[3] = {};
  uint32_t planeStride[3] = {};
  uint32_t dataEnd = 0;
  uint32_t room = 0;
  int64_t time = 0;  // ms
};

// The answer to an encode or flush: size 0 when nothing came out.
struct LX264PictureReply {
  uint32_t size = 0;
  int64_t pts = 0;
  int64_t dts = 0;
  uint8_t key = 0;
};

// Whole commands as they go down the pipe: the code, the record and the end
// value. Each answers the number of bytes written (the buffer must hold
// that many: 4 + the record size).
size_t BuildX264StartCommand(const LX264StartRecord& record, uint8_t* out);
size_t BuildX264EncodeCommand(const LX264EncodeRecord& record, uint8_t* out);
size_t BuildX264FlushCommand(uint32_t windowSize, uint8_t* out);
size_t BuildX264CloseCommand(uint8_t* out);

// The program's side: the record after the code, exactly its size. False
// when the end value is not there; text fields are always terminated.
bool ReadX264StartRecord(const uint8_t* data, size_t size, LX264StartRecord* record);
bool ReadX264EncodeRecord(const uint8_t* data, size_t size, LX264EncodeRecord* record);
bool ReadX264FlushRecord(const uint8_t* data, size_t size, uint32_t* windowSize);

// Replies: 8 bytes of the start (configuration length, one word 0), 25 of a
// picture (size, 4 zero bytes, pts at 8, dts at 16, key flag at 24), 4 of
// the close.
void BuildX264StartReply(uint32_t configSize, uint8_t out[L_X264_START_REPLY_SIZE]);
void BuildX264PictureReply(const LX264PictureReply& reply, uint8_t out[L_X264_PICTURE_REPLY_SIZE]);
// The configuration length of a start reply, negative values as 0.
uint32_t ReadX264StartReply(const uint8_t data[L_X264_START_REPLY_SIZE]);
void ReadX264PictureReply(const uint8_t data[L_X264_PICTURE_REPLY_SIZE], LX264PictureReply* reply);
