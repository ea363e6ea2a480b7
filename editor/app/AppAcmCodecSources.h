// The audio compression manager's codecs and formats as the codec dialogs'
// sound lists.
#pragma once

// Installs the codec dialogs' audioCodecTags and audioCodecFormats over the
// manager's lists; the other sources stay as they are.
void InstallAcmCodecSources();
