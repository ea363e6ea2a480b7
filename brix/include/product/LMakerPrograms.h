// The maker's other programs as this program finds them: by their registry
// keys ("Software\Qorvel Software\<product>", or the former maker name's
// "Software\Qorvel Merivane\<product>", machine-wide then per user) and by
// their program files under Program Files or the roaming application data's
// "Program Files".
#pragma once

// The product's settings key "...\<product>\Settings" exists: the current
// maker's first, the former maker's too unless currentMakerOnly.
bool IsMakerProductInstalled(const wchar_t* product, bool currentMakerOnly);
// The product's key exists under either maker name.
bool IsMakerProductRegistered(const wchar_t* product);
// The first existing "<root>\<maker>\<product>\<product>.exe" with root
// Program Files, then the roaming application data's "Program Files"; the
// former maker name after the current one unless currentMakerOnly. False
// and "" when none exists or the product name is empty or holds a path.
bool FindMakerProgram(bool currentMakerOnly, const wchar_t* product, wchar_t* path260);
