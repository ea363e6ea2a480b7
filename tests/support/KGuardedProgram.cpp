// Linked into the test programs that run whole under the guarded heap
// (kestrova_tests(... GUARDED_HEAP)): from before main to the end, every
// block they allocate ends against a no-access page.
#include "KGuardedHeap.h"

namespace {
ktest::GuardedHeapScope g_wholeProgram;
}
