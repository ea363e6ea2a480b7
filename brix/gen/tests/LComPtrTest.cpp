#include "gen/LComPtr.h"

#include "gen/LStream.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Counts its references and never deletes itself, so that the test can look
// at the count after the last release.
struct Counted {
  int refs = 1;
  unsigned long AddRef() { return ++refs; }
  unsigned long Release() { return --refs; }
};

TEST(LComPtr, ReleasesItsOneReferenceOnEveryWayOut) {
  Counted a, b;
  {
    LComPtr<Counted> held(&a);
    EXPECT_EQ(held.Get(), &a);
    EXPECT_EQ(a.refs, 1);  // taking a reference over adds none
  }
  EXPECT_EQ(a.refs, 0);  // released when the holder goes

  a.refs = 1;
  LComPtr<Counted> held(&a);
  held.Reset(&b);
  EXPECT_EQ(a.refs, 0);  // the old object released once
  EXPECT_EQ(b.refs, 1);  // the new one taken over

  LComPtr<Counted> moved(std::move(held));
  EXPECT_FALSE(held);
  EXPECT_EQ(moved.Get(), &b);
  EXPECT_EQ(b.refs, 1);  // a move hands the reference on

  Counted* detached = moved.Detach();
  EXPECT_EQ(detached, &b);
  EXPECT_FALSE(moved);
  EXPECT_EQ(b.refs, 1);  // the caller now owns it: no release

  LComPtr<Counted> out(&b);
  Counted** slot = out.Receive();
  EXPECT_EQ(b.refs, 0);  // what was held is released before the slot is given
  EXPECT_EQ(*slot, nullptr);
  a.refs = 1;
  *slot = &a;  // as a function handing out a reference does
  out.Reset();
  EXPECT_EQ(a.refs, 0);
}

TEST(LComPtr, HoldsStreamsThroughQueryInterface) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  LComPtr<LMemoryReadStream> stream(new LMemoryReadStream(bytes, sizeof bytes));
  {
    LComPtr<IStream> asStream;
    ASSERT_EQ(stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(asStream.Receive())), S_OK);
    EXPECT_EQ(stream->RefCount(), 2);
  }
  EXPECT_EQ(stream->RefCount(), 1);
}

}  // namespace
