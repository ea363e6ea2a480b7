// Feature switches: pairs of settings that pick one of two variants of a
// feature. The switch store is not built yet: every query answers "no variant
// chosen" (-1), and callers keep their default behaviour.
#pragma once

// 0 when the first name is set, 1 when the second is, -1 when neither is known.
inline int SVarTestVariant(const char* /*first*/, const char* /*second*/) { return -1; }
