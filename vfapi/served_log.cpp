#include "vfapi/served_log.h"

#include <cstdarg>

extern "C" {
#include <libavutil/log.h>
}

namespace zenfir {
namespace {

// How deep the thread is in the server's calls (a call may come back in through a hook).
thread_local int g_inside_server = 0;

void served_log(void* context, int level, const char* format, va_list arguments) {
  if (g_inside_server > 0) return;
  av_log_default_callback(context, level, format, arguments);
}

}  // namespace

ServedLogScope::ServedLogScope() { ++g_inside_server; }
ServedLogScope::~ServedLogScope() { --g_inside_server; }

void install_served_log() { av_log_set_callback(served_log); }
void remove_served_log() { av_log_set_callback(av_log_default_callback); }

}  // namespace zenfir
