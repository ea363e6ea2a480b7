// The install-on-demand component "x264enc5": the H.264 encoder program the
// export runs as a child process (media/LX264Encoder.h). It answers the
// commands of media/LX264Protocol.h on its standard input and output, one at
// a time, with pictures and encoded data in the shared window whose file the
// start command names. The encoder library is linked in statically.
//
// Any fault (a record that does not end right, a picture or data outside the
// window, an encoder that refuses the settings) ends the program without a
// reply: the parent then sees its output end and fails the export.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "media/LX264Protocol.h"

extern "C" {
#include <x264.h>
}

namespace {

// The speed and compression of every export: the library's own balance.
constexpr char kPreset[] = "medium";
// Blu-ray players' limits on the stream's rate and buffer, in kbit/s and kbit.
constexpr int kBluRayMaxRate = 40000;
constexpr int kBluRayBuffer = 30000;

HANDLE g_in;
HANDLE g_out;

bool ReadAll(void* buffer, DWORD n) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    DWORD got = 0;
    if (!ReadFile(g_in, p, n, &got, nullptr) || got == 0) return false;
    p += got;
    n -= got;
  }
  return true;
}

bool WriteAll(const void* data, DWORD n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    DWORD put = 0;
    if (!WriteFile(g_out, p, n, &put, nullptr) || put == 0) return false;
    p += put;
    n -= put;
  }
  return true;
}

class Session {
 public:
  ~Session() {
    if (encoder_) x264_encoder_close(encoder_);
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }

  bool Start(const LX264StartRecord& record) {
    if (encoder_ || !OpenWindow(record.windowPath)) return false;
    x264_param_t param;
    if (x264_param_default_preset(&param, kPreset, nullptr) < 0) return false;
    param.i_log_level = X264_LOG_ERROR;
    param.i_csp = X264_CSP_I420;
    param.i_width = record.width;
    param.i_height = record.height;
    param.i_threads = record.threads > 0 ? record.threads : X264_THREADS_AUTO;
    if (record.aspectNumerator > 0 && record.aspectDenominator > 0) {
      param.vui.i_sar_width = record.aspectNumerator;
      param.vui.i_sar_height = record.aspectDenominator;
    }
    if (record.timeBaseNumerator <= 0 || record.timeBaseDenominator <= 0) return false;
    param.i_timebase_num = uint32_t(record.timeBaseNumerator);
    param.i_timebase_den = uint32_t(record.timeBaseDenominator);
    param.b_vfr_input = 1;
    if (record.quality > 0) {
      param.rc.i_rc_method = X264_RC_CRF;
      param.rc.f_rf_constant = float(record.quality);
    } else if (record.bitRate > 0) {
      param.rc.i_rc_method = X264_RC_ABR;
      param.rc.i_bitrate = record.bitRate;
    }
    // With global headers the container carries SPS and PPS once; without
    // them every key frame repeats them.
    param.b_repeat_headers = record.globalHeaders ? 0 : 1;
    param.b_annexb = 1;
    if (record.bluRay) {
      param.b_bluray_compat = 1;
      param.rc.i_vbv_max_bitrate = kBluRayMaxRate;
      param.rc.i_vbv_buffer_size = kBluRayBuffer;
      param.i_nal_hrd = X264_NAL_HRD_VBR;
    }
    if (record.bluRay2) param.b_aud = 1;
    if (record.profile[0] && x264_param_apply_profile(&param, record.profile) < 0) return false;
    encoder_ = x264_encoder_open(&param);
    if (!encoder_) return false;

    x264_nal_t* nals = nullptr;
    int count = 0;
    const int bytes = x264_encoder_headers(encoder_, &nals, &count);
    if (bytes < 0 || (bytes > 0 && !nals)) return false;
    // The payloads of one call lie one after the other.
    uint8_t reply[L_X264_START_REPLY_SIZE];
    BuildX264StartReply(uint32_t(bytes), reply);
    return WriteAll(reply, sizeof(reply)) && (bytes == 0 || WriteAll(nals[0].p_payload, DWORD(bytes)));
  }

  bool Encode(const LX264EncodeRecord& record) {
    if (!encoder_) return false;
    x264_picture_t picture;
    x264_picture_init(&picture);
    picture.img.i_csp = X264_CSP_I420;
    picture.img.i_plane = 3;
    const uint64_t rows[3] = {uint64_t(height_), uint64_t(height_ / 2), uint64_t(height_ / 2)};
    const uint64_t widths[3] = {uint64_t(width_), uint64_t(width_ / 2), uint64_t(width_ / 2)};
    for (int i = 0; i < 3; i++) {
      // Every plane must lie inside the window and hold its rows.
      if (uint64_t(record.planeOffset[i]) + record.planeSize[i] > size_ ||
          uint64_t(record.planeStride[i]) < widths[i] ||
          uint64_t(record.planeStride[i]) * rows[i] > record.planeSize[i])
        return false;
      picture.img.plane[i] = view_ + record.planeOffset[i];
      picture.img.i_stride[i] = int(record.planeStride[i]);
    }
    if (uint64_t(record.dataEnd) + record.room > size_) return false;
    picture.i_pts = record.time;
    return Deliver(&picture, view_ + record.dataEnd, record.room);
  }

  bool Flush() {
    if (!encoder_) return false;
    // A delayed call may come back empty while pictures remain.
    while (x264_encoder_delayed_frames(encoder_) > 0) {
      LX264PictureReply reply;
      if (!EncodeInto(nullptr, view_, uint32_t(size_), &reply)) return false;
      if (reply.size > 0) return SendReply(reply);
    }
    return SendReply(LX264PictureReply());
  }

  void SetSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
  }

 private:
  bool OpenWindow(const char* utf8Path) {
    wchar_t path[MAX_PATH + 1];
    if (!MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path, -1, path, MAX_PATH + 1)) return false;
    file_ = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_, &size) || size.QuadPart <= 0) return false;
    size_ = uint64_t(size.QuadPart);
    mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (!mapping_) return false;
    view_ = static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    return view_ != nullptr;
  }

  bool EncodeInto(x264_picture_t* picture, uint8_t* target, uint32_t room, LX264PictureReply* reply) {
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    const int bytes = x264_encoder_encode(encoder_, &nals, &count, picture, &out);
    if (bytes < 0 || uint32_t(bytes) > room) return false;
    *reply = LX264PictureReply();
    if (bytes > 0) {
      memcpy(target, nals[0].p_payload, size_t(bytes));
      reply->size = uint32_t(bytes);
      reply->pts = out.i_pts;
      reply->dts = out.i_dts;
      reply->key = out.b_keyframe ? 1 : 0;
    }
    return true;
  }

  bool Deliver(x264_picture_t* picture, uint8_t* target, uint32_t room) {
    LX264PictureReply reply;
    return EncodeInto(picture, target, room, &reply) && SendReply(reply);
  }

  bool SendReply(const LX264PictureReply& reply) {
    uint8_t bytes[L_X264_PICTURE_REPLY_SIZE];
    BuildX264PictureReply(reply, bytes);
    return WriteAll(bytes, sizeof(bytes));
  }

  x264_t* encoder_ = nullptr;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE mapping_ = nullptr;
  uint8_t* view_ = nullptr;
  uint64_t size_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

bool Serve() {
  Session session;
  uint8_t record[L_X264_START_SIZE];
  for (;;) {
    uint8_t code[4];
    if (!ReadAll(code, 4)) return true;  // the parent closed the pipe
    const uint32_t command = uint32_t(code[0]) | uint32_t(code[1]) << 8 | uint32_t(code[2]) << 16 |
                             uint32_t(code[3]) << 24;
    switch (command) {
      case L_X264_COMMAND_START: {
        LX264StartRecord start;
        if (!ReadAll(record, L_X264_START_SIZE) || !ReadX264StartRecord(record, L_X264_START_SIZE, &start))
          return false;
        if (start.width <= 0 || start.height <= 0 || (start.width & 1) || (start.height & 1)) return false;
        session.SetSize(start.width, start.height);
        if (!session.Start(start)) return false;
        break;
      }
      case L_X264_COMMAND_ENCODE: {
        LX264EncodeRecord encode;
        if (!ReadAll(record, L_X264_ENCODE_SIZE) || !ReadX264EncodeRecord(record, L_X264_ENCODE_SIZE, &encode) ||
            !session.Encode(encode))
          return false;
        break;
      }
      case L_X264_COMMAND_FLUSH: {
        uint32_t windowSize = 0;
        if (!ReadAll(record, L_X264_FLUSH_SIZE) || !ReadX264FlushRecord(record, L_X264_FLUSH_SIZE, &windowSize) ||
            !session.Flush())
          return false;
        break;
      }
      case L_X264_COMMAND_CLOSE: {
        if (!ReadAll(record, L_X264_CLOSE_SIZE) ||
            (uint32_t(record[0]) | uint32_t(record[1]) << 8 | uint32_t(record[2]) << 16 |
             uint32_t(record[3]) << 24) != L_X264_RECORD_END)
          return false;
        const uint8_t reply[L_X264_CLOSE_REPLY_SIZE] = {};
        WriteAll(reply, sizeof(reply));
        return true;
      }
      default:
        return false;
    }
  }
}

}  // namespace

int main() {
  g_in = GetStdHandle(STD_INPUT_HANDLE);
  g_out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (g_in == INVALID_HANDLE_VALUE || g_out == INVALID_HANDLE_VALUE) return 2;
  return Serve() ? 0 : 1;
}
