// The Windows Media runtime's audio codecs and formats as the Windows Media
// codec dialog's sound lists.
#pragma once

class LWmCodecInfo;
struct ANCodecAudioTag;
struct ANCodecAudioFormat;

// Installs the codec dialogs' windowsMediaAudioCodecs and
// windowsMediaAudioFormats over the runtime's codec lists; the other sources
// stay as they are.
void InstallWmCodecSources();

// The codecs of codecs by index: name and the wave format tag of format 0.
int ListWmAudioCodecs(const LWmCodecInfo& codecs, ANCodecAudioTag* tags, int capacity);
// The formats of codec codecIndex, each at its index in the runtime's list
// (the stored format index is that index): "%d Hz, %d kbps, %s" and a wave
// format of the rate, channels and bit rate. Formats of at most 4,000 Hz or
// below 1,000 bit/s stay in the list (the dialog leaves them out).
int ListWmAudioFormats(const LWmCodecInfo& codecs, int codecIndex, ANCodecAudioFormat* formats, int capacity);
