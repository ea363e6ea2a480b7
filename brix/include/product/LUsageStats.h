// Usage statistics; the breadcrumb of an allocation failure.
//
// Stand-in: the settings store that keeps these figures ("UsageStats" and the
// breadcrumb section "RDF") is not built yet, so the records are held in this
// process only and are lost at exit. The calls keep their final signatures.
#pragma once

#include <cstdint>

// Records an allocation failure ("malloc") and leaves the breadcrumb
// "LMallocFail" (gen/LMiniDump.h's WriteCrashBreadcrumb, which gives up
// quietly where it cannot allocate).
void RecordMallocFailure();
// Records a failure of `what` for `reason`; within 5 seconds of an allocation
// failure the reason is stored as "MALLOC <reason>" (or "MALLOC").
void RecordFailure(const wchar_t* reason, const wchar_t* what);
// Increments the counter of that name.
void CountUsage(const wchar_t* name);

// What the stand-in has recorded, for callers that report it and for tests.
struct LUsageRecord {
  wchar_t lastFailed[64];
  wchar_t lastFailedReason[260];
  wchar_t breadcrumbId[64];
  wchar_t breadcrumbThread[8];
};
LUsageRecord GetUsageRecord();
int32_t GetUsageCount(const wchar_t* name);
// True while the durable store of these records is missing.
constexpr bool L_USAGE_STATS_STAND_IN = true;
