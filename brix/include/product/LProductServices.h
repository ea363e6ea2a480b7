// What the product layer lends the base library below it: the base library
// cannot call up, so the program installs these at start-up, before any
// other work.
#pragma once

// Installs RequireComponent (product/LComponents.h) as the base library's
// component resolver (gen/LComponentResolver.h) and RecordMallocFailure
// (product/LUsageStats.h) as its allocation-failure hook (gen/LMemory.h).
void InstallProductServices();
