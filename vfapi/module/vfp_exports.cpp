// The two exports of zenfir.vfp. Everything else in the library stays local (exports.map),
// so the engine inside it never meets the symbols of a program that loads it.

#include "sdk/zenfir_vfapi.h"
#include "vfapi/frame_server.h"

namespace {

zenfir::FrameServer& server() {
  // The library's one server: VFAPI hands out no context, so the entry points find it here.
  static zenfir::FrameServer instance;
  return instance;
}

int32_t ZF_API open_file(const char* path, VFAPI_FILE_HANDLE* handle) { return server().open(path, handle); }
int32_t ZF_API close_file(VFAPI_FILE_HANDLE handle) { return server().close(handle); }
int32_t ZF_API get_file_info(VFAPI_FILE_HANDLE handle, VFAPI_FILE_INFO* info) {
  return server().file_info(handle, info);
}
int32_t ZF_API get_stream_info(VFAPI_FILE_HANDLE handle, uint32_t stream, void* info) {
  return server().stream_info(handle, stream, info);
}
int32_t ZF_API read_data(VFAPI_FILE_HANDLE handle, uint32_t stream, void* request) {
  return server().read(handle, stream, request);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t ZF_API vfGetPluginInfo(VFAPI_PLUGIN_INFO* info) {
  return zenfir::FrameServer::plugin_info(info);
}

__attribute__((visibility("default"))) int32_t ZF_API vfGetPluginFunc(VF_PluginFunc* functions) {
  VF_PluginFunc entry_points{};
  entry_points.OpenFile = open_file;
  entry_points.CloseFile = close_file;
  entry_points.GetFileInfo = get_file_info;
  entry_points.GetStreamInfo = get_stream_info;
  entry_points.ReadData = read_data;
  return zenfir::FrameServer::plugin_functions(functions, entry_points);
}

}  // extern "C"
