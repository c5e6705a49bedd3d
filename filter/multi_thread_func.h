#pragma once

// The plug-in side of the worker pool: the host service that runs a MULTI_THREAD_FUNC on
// every worker thread.

#include "filter/worker_pool.h"
#include "sdk/zenfir_types.h"

namespace zenfir {

// Label and name of the guard around a plug-in's worker function.
inline constexpr const char* kMultiThreadGuardLabel = "FILTER::exec_multi_thread_func()";
inline constexpr const char* kMultiThreadGuardName = "MULTI_THREAD_FUNC";

// Runs func(index, count, param1, param2) on every thread of the pool and returns ZF_TRUE when
// all have finished. A null func does nothing and returns ZF_FALSE.
ZF_BOOL exec_multi_thread_func(WorkerPool& pool, MULTI_THREAD_FUNC func, void* param1, void* param2);

// The same on the program's pool, in the shape of the host service table entry.
ZF_BOOL ZF_API host_exec_multi_thread_func(MULTI_THREAD_FUNC func, void* param1, void* param2);

}  // namespace zenfir
