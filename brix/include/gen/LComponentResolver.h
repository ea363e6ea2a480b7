// How the base library finds an install-on-demand component (zlib, ...): it
// asks the resolver that the product layer installs at start-up
// (InstallProductServices, product/LProductServices.h, which installs
// RequireComponent of product/LComponents.h). Without a resolver no
// component is available.
#pragma once

class LCancelCheck;

// True with the full path (260 units) of the component's main file; false
// after reporting through the check why the component cannot be had.
using LComponentResolver = bool (*)(LCancelCheck& check, const wchar_t* name, wchar_t* path);
// Answers the resolver it replaces.
LComponentResolver SetComponentResolver(LComponentResolver resolver);

// The installed resolver's answer; without one, path "" and
// ReportComponentNotAvailable.
bool ResolveComponent(LCancelCheck& check, const wchar_t* name, wchar_t* path);
// Reports through the check's ReportError "The install-on-demand component
// "<name>" is not available."
void ReportComponentNotAvailable(LCancelCheck& check, const wchar_t* name);
