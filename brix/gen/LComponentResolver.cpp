/*
 * Routes requests for a component's path to one process-wide callback, or reports the component as
 * unavailable when none is set.
 */
#include "gen/LComponentResolver.h"

#include "gen/LCancelCheck.h"

namespace {
LComponentResolver gResolver = nullptr;
}  // namespace

// Returns the former resolver so that a caller can restore it. No lock guards gResolver, so set it
// before other threads resolve.
LComponentResolver SetComponentResolver(LComponentResolver resolver) {
  const LComponentResolver previous = gResolver;
  gResolver = resolver;
  return previous;
}

bool ResolveComponent(LCancelCheck& check, const wchar_t* name, wchar_t* path) {
  if (gResolver) return gResolver(check, name, path);
  path[0] = 0;
  ReportComponentNotAvailable(check, name);
  return false;
}

void ReportComponentNotAvailable(LCancelCheck& check, const wchar_t* name) {
  ReportErrorFormat(check, L"The install-on-demand component \"%s\" is not available.", name);
}
