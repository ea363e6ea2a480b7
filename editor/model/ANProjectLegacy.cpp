#include "model/ANProject.h"

#include "gen/LPath.h"

// Files of document versions 1 and 2 keep positions in pixels of the
// composition's frame; their reader converts them to composition units. It
// is not written yet: such files are refused with a clear message.
bool ANProject::LoadLegacy(LSdfChunk&, ANNodeRegistry*, wchar_t* error) {
  if (error)
    FormatStringW(512, error, L"Project files of document version 1 and 2 can't be read by this build.");
  return false;
}
