/*
 * Makes the media cache from the folder and size settings, and cleans it on command.
 */
#include "AppMediaCache.h"

#include <windows.h>

#include "AppSettings.h"
#include "gen/LString.h"
#include "model/ANMediaCache.h"
#include "ui/window/LMessageBoxes.h"

ANMediaCache* CreateMediaCache() {
  wchar_t folder[L_TEXT_BUFFER];
  GetDefaultCacheFolder(folder);
  return new ANMediaCache(folder, GetKeptCacheSize());
}

// Deletes first, so the message reports a finished clean-up; the count is returned once the box
// closes.
int CleanMediaCache(ANMediaCache& cache) {
  const int deleted = cache.Clean();
  wchar_t text[L_TEXT_BUFFER], title[L_TEXT_BUFFER];
  FormatCleanCacheMessage(deleted, text, title);
  ShowInfoMessage(nullptr, text, title);
  return deleted;
}
