// Stand-in until the data.js writer lands (Html5DataJs.cpp): no description
// can be written, so a site is never reported as saved without one.
#include "export/Html5Export.h"

LResult WriteHtml5DataJs(Html5ExportJob&, LCancelCheck& cancel, const Html5CompositionList&) {
  cancel.ReportError(L"The HTML5 project description writer is not available.");
  return L_FAILED;
}
