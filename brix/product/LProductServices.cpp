/*
 * Plugs product-level functions into hooks of the general code for components and allocation
 * failures.
 */
#include "product/LProductServices.h"

#include "gen/LComponentResolver.h"
#include "gen/LMemory.h"
#include "product/LComponents.h"
#include "product/LUsageStats.h"

void InstallProductServices() {
  SetComponentResolver(RequireComponent);
  SetAllocationFailureHook(RecordMallocFailure);
}
