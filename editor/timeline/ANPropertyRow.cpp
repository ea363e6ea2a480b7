#include "ANPropertyRow.h"

#include <cwchar>

ANPropertyRow::ANPropertyRow(ANProperty* property, const wchar_t* caption) : property_(property) {
  caption_[0] = 0;
  if (caption) wcsncpy(caption_, caption, 63);
  caption_[63] = 0;
}
