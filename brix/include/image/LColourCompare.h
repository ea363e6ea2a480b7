// Channel comparators for sorting three-byte colour records stored red,
// green, blue (the median-cut quantiser sorts its boxes with them).
#pragma once

// -1, 0 or 1 ordering the two records ascending by that channel's byte.
int CompareColorRed(const void* a, const void* b);
int CompareColorGreen(const void* a, const void* b);
int CompareColorBlue(const void* a, const void* b);
