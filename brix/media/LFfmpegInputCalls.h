// The FFmpeg entry points the media readers call (demuxing, decoding over
// send and receive, index entries, pictures and scaling), resolved by name
// through the process-wide binding.
#pragma once

#include "media/LFfmpegLibrary.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

// One list drives both the struct's fields and the lookups that fill them, so the two cannot drift
// apart. Each row pairs the library that exports a function with its exact exported name. The same
// word also serves as the C++ name, so its FFmpeg declaration must be visible here. A single row
// that cannot be resolved makes the whole table unavailable, not just that call.
#define L_FF_INPUT_CALLS(X)                          \
  X(L_FF_AVFORMAT, avformat_open_input)              \
  X(L_FF_AVFORMAT, avformat_find_stream_info)        \
  X(L_FF_AVFORMAT, avformat_close_input)             \
  X(L_FF_AVFORMAT, av_find_best_stream)              \
  X(L_FF_AVFORMAT, av_read_frame)                    \
  X(L_FF_AVFORMAT, av_seek_frame)                    \
  X(L_FF_AVFORMAT, av_index_search_timestamp)        \
  X(L_FF_AVFORMAT, av_add_index_entry)               \
  X(L_FF_AVFORMAT, avformat_index_get_entries_count) \
  X(L_FF_AVFORMAT, avformat_index_get_entry)         \
  X(L_FF_AVFORMAT, av_stream_get_side_data)          \
  X(L_FF_AVCODEC, avcodec_find_decoder)              \
  X(L_FF_AVCODEC, avcodec_alloc_context3)            \
  X(L_FF_AVCODEC, avcodec_free_context)              \
  X(L_FF_AVCODEC, avcodec_parameters_to_context)     \
  X(L_FF_AVCODEC, avcodec_send_packet)               \
  X(L_FF_AVCODEC, avcodec_receive_frame)             \
  X(L_FF_AVCODEC, avcodec_flush_buffers)             \
  X(L_FF_AVCODEC, av_packet_alloc)                   \
  X(L_FF_AVCODEC, av_packet_free)                    \
  X(L_FF_AVUTIL, av_frame_alloc)                     \
  X(L_FF_AVUTIL, av_frame_free)                      \
  X(L_FF_AVUTIL, av_frame_unref)                     \
  X(L_FF_AVUTIL, av_malloc)                          \
  X(L_FF_AVUTIL, av_free)                            \
  X(L_FF_AVUTIL, av_dict_get)                        \
  X(L_FF_AVUTIL, av_display_rotation_get)            \
  X(L_FF_AVUTIL, av_rescale_q_rnd)                   \
  X(L_FF_AVUTIL, av_image_get_buffer_size)           \
  X(L_FF_AVUTIL, av_image_fill_arrays)               \
  X(L_FF_AVUTIL, av_pix_fmt_desc_get)                \
  X(L_FF_AVUTIL, av_get_bytes_per_sample)            \
  X(L_FF_AVUTIL, av_sample_fmt_is_planar)            \
  X(L_FF_SWSCALE, sws_getContext)                    \
  X(L_FF_SWSCALE, sws_scale)                         \
  X(L_FF_SWSCALE, sws_freeContext)

// Each field has the type of FFmpeg's own declaration, so the compiler checks calls through the
// table like direct ones, without linking to the import libraries.
struct LFfInputCalls {
// For example, the av_free row becomes decltype(&::av_free) av_free. The leading :: is needed
// because the field takes the same name as the global function it is typed from.
#define L_FF_INPUT_CALL_FIELD(module, name) decltype(&::name) name;
  L_FF_INPUT_CALLS(L_FF_INPUT_CALL_FIELD)
#undef L_FF_INPUT_CALL_FIELD
};

// The table when the libraries load and every name resolved; null (with the
// binding's log line naming what is missing) otherwise.
const LFfInputCalls* GetFfInputCalls();
