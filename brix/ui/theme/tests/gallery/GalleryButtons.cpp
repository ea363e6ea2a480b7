// The buttons section of the themed gallery: no controls yet.
#include "LThemedGallery.h"

void AddButtonSection(LThemedGallery& gallery) { (void)gallery; }
