/*
 * Stores path vertices in one heap block and does coordinate-wise arithmetic and text conversion
 * on whole arrays. Allocate throws the old contents away and starts from zeroed vertices, while
 * SetCount keeps the existing ones and grows the block as needed. Copies, Combine and FromText
 * size their target through Allocate before filling it, so a failed allocation leaves an empty
 * array instead of a half-filled one. The block comes from the malloc family, which is why it is
 * released with free.
 */
#include "model/ANVertexArray.h"

#include <utility>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gen/LMemory.h"
#include "gen/LNumbers.h"
#include "gen/LParamText.h"
#include "gen/LTextFormat.h"

// The member initialisers have already made this array empty, which the assignment relies on: its
// Allocate frees items_ before anything else.
ANVertexArray::ANVertexArray(const ANVertexArray& other) { *this = other; }

ANVertexArray& ANVertexArray::operator=(const ANVertexArray& other) {
  // Allocate clears this array first, so without the check a self-assignment would free the
  // vertices it is about to copy.
  if (this == &other) return *this;
  if (!Allocate(other.count_)) return *this;
  if (count_) std::memcpy(items_, other.items_, sizeof(ANVertex) * count_);
  return *this;
}

ANVertexArray::~ANVertexArray() { std::free(items_); }

void ANVertexArray::Clear() {
  std::free(items_);
  items_ = nullptr;
  count_ = capacity_ = 0;
}

bool ANVertexArray::Allocate(int n) {
  Clear();
  if (n <= 0) return true;
  items_ = static_cast<ANVertex*>(AllocGuarded(static_cast<size_t>(n), sizeof(ANVertex)));
  if (!items_) return false;
  for (int i = 0; i < n; ++i) items_[i] = ANVertex();
  count_ = capacity_ = n;
  return true;
}

// Shrinking keeps the block and its capacity; growing again later resets the reappearing vertices
// to zero. With capacity 4, asking for 5 gives room for 8, and asking for 20 gives exactly 20.
bool ANVertexArray::SetCount(int n) {
  if (n < 0) return false;
  if (n > capacity_) {
    int64_t grown = static_cast<int64_t>(capacity_) * 2;
    int64_t capacity = grown > n ? grown : n;
    // The doubling is done in 64 bits because it can pass the int32_t range: 1,500,000,000 doubles
    // to 3,000,000,000, so the exact count is used instead.
    if (capacity > 0x7FFFFFFF) capacity = n;
    if (!GrowBlockGuarded(&items_, static_cast<size_t>(count_), static_cast<size_t>(capacity))) return false;
    capacity_ = static_cast<int32_t>(capacity);
  }
  for (int i = count_; i < n; ++i) items_[i] = ANVertex();
  count_ = n;
  return true;
}

bool ANVertexArray::Append(const ANPoint& point) {
  if (!SetCount(count_ + 1)) return false;
  items_[count_ - 1] = ANVertex{point, point, point};
  return true;
}

template <class Op>
static ANVertexArray Combine(const ANVertexArray& a, const ANVertexArray& b, Op op) {
  ANVertexArray r;
  int n = a.Count() < b.Count() ? a.Count() : b.Count();
  if (!r.Allocate(n)) return r;
  for (int i = 0; i < n; ++i) {
    r[i].cp = {op(a[i].cp.x, b[i].cp.x), op(a[i].cp.y, b[i].cp.y)};
    r[i].v = {op(a[i].v.x, b[i].v.x), op(a[i].v.y, b[i].v.y)};
    r[i].cn = {op(a[i].cn.x, b[i].cn.x), op(a[i].cn.y, b[i].cn.y)};
  }
  return r;
}

ANVertexArray ANVertexArray::Add(const ANVertexArray& a, const ANVertexArray& b) {
  return Combine(a, b, [](double x, double y) { return x + y; });
}

ANVertexArray ANVertexArray::Subtract(const ANVertexArray& a, const ANVertexArray& b) {
  return Combine(a, b, [](double x, double y) { return x - y; });
}

// If the copy runs out of memory, r is empty and the loop does nothing, so the caller gets an
// empty array.
ANVertexArray ANVertexArray::Multiply(const ANVertexArray& a, double f) {
  ANVertexArray r(a);
  for (int i = 0; i < r.Count(); ++i) {
    ANVertex& v = r[i];
    v.cp = {v.cp.x * f, v.cp.y * f};
    v.v = {v.v.x * f, v.v.y * f};
    v.cn = {v.cn.x * f, v.cn.y * f};
  }
  return r;
}

ANVertexArray ANVertexArray::Divide(const ANVertexArray& a, double divisor) {
  return Multiply(a, 1 / divisor);
}

bool ANVertexArray::IsEqual(const ANVertexArray& a, const ANVertexArray& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i)
    if (!a[i].cp.Equals(b[i].cp) || !a[i].v.Equals(b[i].v) || !a[i].cn.Equals(b[i].cn))
      return false;
  return true;
}

bool ANVertexArray::ToText(LStringA* text) const {
  // The text is built aside and moved over only at the end, so a failure leaves the caller's
  // string untouched.
  LStringA out;
  char piece[2 * L_TEXT_BUFFER + 16];
  int n = FormatTextA260(piece, "size=%d", count_);
  bool ok = out.Reserve(16 + 48 * count_) && out.AppendBytes(piece, n);
  static const char* const kNames[3] = {"&cp", "&v", "&cn"};
  for (int i = 0; ok && i < count_; ++i) {
    const ANPoint* points[3] = {&items_[i].cp, &items_[i].v, &items_[i].cn};
    for (int k = 0; ok && k < 3; ++k) {
      // "&cp<i>=" and "%f %f" URL-encoded; the numbers are written whole, so
      // long ones are never cut.
      n = static_cast<int>(strlen(kNames[k]));
      memcpy(piece, kNames[k], n);
      n += FormatUInt64(static_cast<uint64_t>(i), piece + n);
      piece[n++] = '=';
      ok = out.AppendBytes(piece, n);
      n = FormatFixed6(points[k]->x, piece);
      piece[n++] = ' ';
      n += FormatFixed6(points[k]->y, piece + n);
      ok = ok && AppendUrlEncodedBytes(&out, piece, n);
    }
  }
  if (!ok) return false;
  out.MoveTo(text);
  return true;
}

void ANVertexArray::FromText(const char* text) {
  LParamTextA params;
  params.Parse(text);
  static const char* const kSize[1] = {"size"};
  static const char* const kPoints[3] = {"cp", "v", "cn"};
  LParamFields fields;
  // Texts whose names do not repeat are read in one pass over their entries.
  const bool picked = fields.Pick(params, kSize, 1, kPoints, 3, params.Count()) && !fields.Beyond();
  const int size = SizedParamCount(picked ? fields.Named(0, "") : params.Find("size", ""), params.Parts());
  if (size <= 0) return;
  if (!Allocate(size)) return;
  char name[32];
  for (int i = 0; i < size; ++i) {
    ANPoint* points[3] = {&items_[i].cp, &items_[i].v, &items_[i].cn};
    for (int k = 0; k < 3; ++k) {
      const char* entry = "";
      if (picked) {
        // Points not found keep the empty entry and are read as zeros.
        if (i < params.Count()) entry = fields.Numbered(i, k, "");
      } else {
        const int n = static_cast<int>(strlen(kPoints[k]));
        memcpy(name, kPoints[k], n);
        entry = params.FindName(name, n + FormatUInt64(static_cast<uint64_t>(i), name + n), "");
      }
      double v[2] = {0, 0};
      ReadNumbers(entry, v, 2);
      *points[k] = ANPoint{v[0], v[1]};
    }
  }
}

// Only the block pointers and sizes change hands, so this can't fail, and pointers into a block
// stay valid but now belong to the other array.
void ANVertexArray::Swap(ANVertexArray& other) {
  std::swap(items_, other.items_);
  std::swap(count_, other.count_);
  std::swap(capacity_, other.capacity_);
}
