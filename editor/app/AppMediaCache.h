// The editor's media cache, made from the settings in effect, and the
// clean-cache command.
#pragma once

class ANMediaCache;

// A cache in the "DefaultCacheFolder" setting's folder, trimmed at exit to
// "KeptCacheSize" MB; null when out of memory. The caller deletes it.
ANMediaCache* CreateMediaCache();
// Deletes the cache folder's unused files and tells the user how many went
// (a message box without owner); the number deleted.
int CleanMediaCache(ANMediaCache& cache);
