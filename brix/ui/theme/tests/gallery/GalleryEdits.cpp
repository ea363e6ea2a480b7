// The edits section of the themed gallery: no controls yet.
#include "LThemedGallery.h"

void AddEditSection(LThemedGallery& gallery) { (void)gallery; }
