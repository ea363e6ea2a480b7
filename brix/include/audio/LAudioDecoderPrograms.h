// Decoder programs: small install-on-demand programs that turn a sound file
// the own readers do not stream into a WAV (or, for AMR, raw) file. Each is
// started hidden in a console of its own with the two paths on its command
// line and waited for through the cancel check; a program that ends with a
// non-zero exit code has failed (L_FAILED), whatever it left behind.
//
// Every path goes onto a command line quoted so that the program reads it
// back whole: spaces, quotes or a leading dash in a name never add
// arguments.
#pragma once

#include <cstddef>

#include "gen/LCancelCheck.h"
#include "gen/LResult.h"

struct AudioDecoderRequest {
  const wchar_t* source = nullptr;  // the file to decode
  wchar_t output[260] = {};         // the file to write; RunQcpDecoder and RunRcaVocDecoder fill it
  LCancelCheck* cancel = nullptr;
};

// One row of the decoder table: the extension (with its dot, lower case),
// the command line with "%s" for the program and the two paths (each of
// them quoted on the real command line), and whether the source comes
// before the output.
struct AudioDecoderProgramRow {
  const wchar_t* extension;
  const wchar_t* format;
  bool sourceFirst;
};

// The decoder programs RunAudioDecoderProgram runs, searched in row order
// with the extension compared without regard to case.
struct AudioDecoderProgramTable {
  static const AudioDecoderProgramRow kRows[];
  static const size_t kRowCount;
  // The row of the extension, or null.
  static const AudioDecoderProgramRow* Find(const wchar_t* extension);
};

// The capacity of the component name buffer and of a built command line.
constexpr size_t L_DECODER_COMMAND_UNITS = 600;
// AAC-family sources with a longer path are decoded from a short temporary
// copy.
constexpr size_t L_DECODER_LONG_SOURCE_PATH = 184;

// Runs the decoder program for the source's extension into the output: 0
// when it ran to its end with exit code 0, 1 when the user cancelled, 2 when
// it is missing, could not start or failed (the reason goes to the check).
LResult RunAudioDecoderProgram(AudioDecoderRequest& request);
// The command line (600 units) for the source's extension, with the
// component's program found (or offered) through the component resolver;
// component600 receives the component's name when one is known. False when
// the extension has no row or the component is not available.
bool BuildDecoderCommandLine(wchar_t* component600, LCancelCheck& cancel, wchar_t* commandLine, const wchar_t* source,
                             const wchar_t* output);

// The decoders of single formats (each 0 done, 1 cancelled, 2 failed).
// AMR writes raw 16-bit little-endian mono samples at 8,000 Hz to the
// output, deleted when the run fails.
LResult RunAmrDecoder(AudioDecoderRequest& request);
// RCA VOC and QCP decode a temporary copy of the source and name the WAV
// they wrote (the copy's path with ".wav") in request.output.
LResult RunRcaVocDecoder(AudioDecoderRequest& request);
LResult RunQcpDecoder(AudioDecoderRequest& request);
// The formats of the SoX extension list and WavPack into the output WAV.
LResult RunSoxDecoder(AudioDecoderRequest& request);
LResult RunWavPackDecoder(AudioDecoderRequest& request);

// The install-on-demand component that decodes files of the extension
// (compared without regard to case), or "" when none.
const wchar_t* GetDecoderComponentName(const wchar_t* extension);
// True for an extension of the SoX extension list (compared without regard
// to case).
bool IsSoxExtension(const wchar_t* extension);
