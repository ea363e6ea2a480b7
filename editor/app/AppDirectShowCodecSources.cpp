#include "AppDirectShowCodecSources.h"

#include <cwchar>

#include "export/codecs/ANCodecDialogs.h"
#include "media/LDirectShowDevices.h"
#include "media/LDirectShowEncodeGraph.h"

namespace {

// The compressors the settings offer; a display name that does not fit the
// dialog's record could not be bound again and is left out.
int DirectShowCompressors(ANCodecCompressorEntry* entries, int capacity) {
  int count = 0;
  for (const LVideoCompressorItem& item : ListVideoCompressors()) {
    if (count >= capacity) break;
    ANCodecCompressorEntry& out = entries[count];
    if (item.displayName.size() >= sizeof out.moniker / sizeof out.moniker[0]) continue;
    wcsncpy(out.name, item.label.c_str(), 127);
    out.name[127] = 0;
    wcscpy(out.moniker, item.displayName.c_str());
    ++count;
  }
  return count;
}

}  // namespace

void InstallDirectShowCodecSources() {
  ANCodecSourceHooks hooks = CodecSourceHooks();
  hooks.videoCompressors = DirectShowCompressors;
  hooks.hasCompressorDialog = HasVideoCompressorDialog;
  hooks.configureCompressor = ConfigureVideoCompressorByName;
  SetCodecSourceHooks(hooks);
}
