// The stand-ins of the output back ends that are not built. Each says
// plainly that it is not available; none pretends to write.
#include "media/LProgramStreamWriter.h"

#include "gen/LCancelCheck.h"

std::unique_ptr<LContainerWriter> CreateProgramStreamWriter(LMuxFileStream*) { return nullptr; }
