// The processor features that choose the vector paths of the image code and
// the bit-reading paths of the audio decoders.
#pragma once

#include <cstdint>

// Process-wide processor feature flags (0 or 1), probed once at start-up.
struct LProcessorFeatures {
  uint8_t mmx = 0;    // CPUID leaf 1, EDX bit 23
  uint8_t sse = 0;    // EDX bit 25
  uint8_t sse2 = 0;   // EDX bit 26
  uint8_t sse3 = 0;   // ECX bit 0
  uint8_t ssse3 = 0;  // ECX bit 9
  uint8_t sse41 = 0;  // ECX bit 19
  // ECX bit 28, and only where the system saves the 256-bit registers
  // (OSXSAVE, and XCR0 bits 1 and 2).
  uint8_t avx = 0;
  // CPUID leaf 7, EBX bit 5, and only where the system saves the 256-bit
  // registers across thread switches (OSXSAVE, and XCR0 bits 1 and 2).
  uint8_t avx2 = 0;
  // Leaf 7, EBX bits 16 and 30 (AVX-512F and BW), and the system saves the
  // mask and 512-bit registers too (XCR0 bits 5 to 7).
  uint8_t avx512bw = 0;
  // Leaf 7, ECX bit 1 (AVX-512 VBMI: byte permutations), on top of AVX-512BW.
  uint8_t avx512vbmi = 0;
  // Scalar bit instructions: leaf 7 EBX bit 8 (BMI2: shifts by a register
  // without the flags) and leaf 0x80000001 ECX bit 5 (LZCNT).
  uint8_t bmi2 = 0;
  uint8_t lzcnt = 0;
  uint8_t probed = 0;  // the probe ran
};

// Sets the flags from CPUID leaves 1 and 7.
void ProbeProcessorFeatures();
// The flags; probed first when the start-up probe has not run yet.
const LProcessorFeatures& GetProcessorFeatures();
// Replaces the flags, so that tests can run the plain paths beside the
// vector ones; the next ProbeProcessorFeatures restores the processor's own.
void SetProcessorFeatures(const LProcessorFeatures& features);
