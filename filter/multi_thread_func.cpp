#include "filter/multi_thread_func.h"

namespace zenfir {

namespace {

struct PluginRequest {
  MULTI_THREAD_FUNC func;
  void* param1;
  void* param2;
};

void run_plugin_request(void* context, int index, int count) {
  const auto* request = static_cast<const PluginRequest*>(context);
  request->func(index, count, request->param1, request->param2);
}

}  // namespace

ZF_BOOL exec_multi_thread_func(WorkerPool& pool, MULTI_THREAD_FUNC func, void* param1, void* param2) {
  if (func == nullptr) return ZF_FALSE;
  // The request lives on the caller's stack for the whole dispatch, so a plug-in asking again
  // from inside its worker (run inline) gets its own record.
  PluginRequest request{func, param1, param2};
  pool.dispatch(&run_plugin_request, &request);
  return ZF_TRUE;
}

ZF_BOOL ZF_API host_exec_multi_thread_func(MULTI_THREAD_FUNC func, void* param1, void* param2) {
  return exec_multi_thread_func(worker_pool(), func, param1, param2);
}

}  // namespace zenfir
