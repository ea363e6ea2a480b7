// The system's DirectShow video compressors as the AVI dialog's compressor
// list.
#pragma once

// Installs the codec dialogs' videoCompressors over the video compressor
// category; the other sources stay as they are.
void InstallDirectShowCodecSources();
