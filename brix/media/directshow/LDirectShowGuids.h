// DirectShow layouts the cross headers do not carry.
#pragma once

#include <windows.h>

#include <cstdint>

// The format block of FORMAT_DvInfo: the DV audio and video auxiliary
// source and control words.
struct LDvInfoBlock {
  uint32_t audioSource;
  uint32_t audioControl;
  uint32_t audioSource1;
  uint32_t audioControl1;
  uint32_t videoSource;
  uint32_t videoControl;
  uint32_t reserved[2];
};
static_assert(sizeof(LDvInfoBlock) == 32, "DV info block");
