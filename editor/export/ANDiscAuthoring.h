// Disc authoring (movie and data discs, their images and burning) is not
// built. The export commands ask here first; a disc export ends with the
// message, never with a fake success.
#pragma once

#include <cstdint>

// Whether discs of the export type can be made; false with the message
// "Making DVD discs is not available in this version." or the Blu-ray
// one (260 units) while disc authoring is not built.
bool DiscAuthoringAvailable(int32_t type, wchar_t* message260);
