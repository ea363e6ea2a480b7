// The child argument of IAccessible calls in the accessibility tests and
// their probe: a VT_I4 variant naming the object itself (CHILDID_SELF) or
// one of its children by number.
#pragma once

#include <windows.h>
#include <oleacc.h>

namespace ktest {

inline VARIANT AccessibleChild(LONG id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

}  // namespace ktest
