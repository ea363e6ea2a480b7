// The media module's ways of decoding sound files that the audio readers
// cannot open: the FFmpeg libraries, and the Windows Media reader's test for
// protected files. OpenAudioFile (audio/LAudioFile.h) uses them as its last
// way once they are installed.
#pragma once

#include "audio/LAudioFile.h"

// Installs the back ends below into OpenAudioFile, and the DirectShow
// decoder of the child job "DirectXAudioDecoding"; the program does it at
// start-up.
void InstallMediaAudioImport();

// The file's sound through the FFmpeg libraries: the component is offered
// for installation when missing, the audio stream is the one of the setting
// "SoundStreamIndex" in "FFMPEGAUDIO" (-1, the default, lets the reader
// choose), and a decoder program the stream needs must be present.
// *result L_DONE with a good stream, L_CANCELLED, or L_FAILED.
void OpenSoundWithFfmpeg(LResult* result, LSampleStreamRef* stream, const wchar_t* path, LAudioImportContext& context);
// True when the Windows Media reader reports the file as protected.
bool IsProtectedWindowsMediaFile(const wchar_t* path);
