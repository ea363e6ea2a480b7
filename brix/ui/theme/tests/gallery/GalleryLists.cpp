// The lists section of the themed gallery: no controls yet.
#include "LThemedGallery.h"

void AddListSection(LThemedGallery& gallery) { (void)gallery; }
