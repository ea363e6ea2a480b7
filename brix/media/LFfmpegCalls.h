// The further FFmpeg entry points the export's FFmpeg path calls (muxing
// into our own I/O, encoding with every packet's side data, options),
// resolved by name through the process-wide binding.
#pragma once

#include <mutex>

#include "media/LFfmpegLibrary.h"

extern "C" {
#include <libavutil/opt.h>
}

#define L_FF_EXPORT_CALLS(X)                       \
  X(L_FF_AVFORMAT, avformat_alloc_output_context2) \
  X(L_FF_AVFORMAT, avformat_free_context)          \
  X(L_FF_AVFORMAT, avformat_new_stream)            \
  X(L_FF_AVFORMAT, avformat_write_header)          \
  X(L_FF_AVFORMAT, av_write_frame)                 \
  X(L_FF_AVFORMAT, av_interleaved_write_frame)     \
  X(L_FF_AVFORMAT, av_write_trailer)               \
  X(L_FF_AVFORMAT, avio_alloc_context)             \
  X(L_FF_AVFORMAT, avio_context_free)              \
  X(L_FF_AVFORMAT, avio_flush)                     \
  X(L_FF_AVFORMAT, avio_open)                      \
  X(L_FF_AVFORMAT, avio_closep)                    \
  X(L_FF_AVFORMAT, av_stream_new_side_data)        \
  X(L_FF_AVCODEC, avcodec_find_encoder)            \
  X(L_FF_AVCODEC, avcodec_alloc_context3)          \
  X(L_FF_AVCODEC, avcodec_free_context)            \
  X(L_FF_AVCODEC, avcodec_open2)                   \
  X(L_FF_AVCODEC, avcodec_send_frame)              \
  X(L_FF_AVCODEC, avcodec_receive_packet)          \
  X(L_FF_AVCODEC, avcodec_parameters_from_context) \
  X(L_FF_AVCODEC, avcodec_encode_subtitle)         \
  X(L_FF_AVCODEC, av_packet_alloc)                 \
  X(L_FF_AVCODEC, av_packet_free)                  \
  X(L_FF_AVCODEC, av_packet_unref)                 \
  X(L_FF_AVCODEC, av_packet_get_side_data)         \
  X(L_FF_AVCODEC, av_packet_rescale_ts)            \
  X(L_FF_AVUTIL, av_frame_alloc)                   \
  X(L_FF_AVUTIL, av_frame_free)                    \
  X(L_FF_AVUTIL, av_frame_get_buffer)              \
  X(L_FF_AVUTIL, av_frame_make_writable)           \
  X(L_FF_AVUTIL, av_channel_layout_default)        \
  X(L_FF_AVUTIL, av_channel_layout_copy)           \
  X(L_FF_AVUTIL, av_malloc)                        \
  X(L_FF_AVUTIL, av_mallocz)                       \
  X(L_FF_AVUTIL, av_free)                          \
  X(L_FF_AVUTIL, av_freep)                         \
  X(L_FF_AVUTIL, av_dict_set)                      \
  X(L_FF_AVUTIL, av_dict_free)                     \
  X(L_FF_AVUTIL, av_opt_set)                       \
  X(L_FF_AVUTIL, av_opt_set_int)                   \
  X(L_FF_AVUTIL, av_get_bytes_per_sample)          \
  X(L_FF_AVUTIL, av_sample_fmt_is_planar)          \
  X(L_FF_AVUTIL, av_strerror)

struct LFfCalls {
#define L_FF_CALL_FIELD(module, name) decltype(&::name) name;
  L_FF_EXPORT_CALLS(L_FF_CALL_FIELD)
#undef L_FF_CALL_FIELD
};

// The table when the libraries load and every name resolved; null (with the
// binding's log line naming what is missing) otherwise.
const LFfCalls* GetFfCalls();

// Keeps a table of entry points resolved once per loading of the libraries
// (tests load them again): Resolve runs fill, which looks every entry up and
// answers whether all were found, only when the libraries changed since.
class LFfCallTableCache {
 public:
  bool Resolve(bool (*fill)(LFfmpegLibrary& library));

 private:
  std::mutex lock_;
  bool complete_ = false;
  HMODULE resolvedFrom_[L_FF_MODULE_COUNT] = {};
};

// "Unknown error" style text of an FFmpeg error code.
void FfErrorText(int code, wchar_t* text, size_t units);
