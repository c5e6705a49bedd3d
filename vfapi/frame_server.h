#pragma once

// The frame server: one project of this process served to a VFAPI client from a private,
// windowless Engine. Every entry point takes the one lock, checks the record sizes against
// our own records and the handle against the one given out for the live project, so that a
// stale or foreign handle, a short record or a frame outside the range fails with nothing
// written.

#include <cstdint>
#include <memory>
#include <mutex>

#include "sdk/zenfir_vfapi.h"

namespace zenfir {

struct ServedProject;

class FrameServer {
 public:
  FrameServer();
  ~FrameServer();
  FrameServer(const FrameServer&) = delete;
  FrameServer& operator=(const FrameServer&) = delete;

  static int32_t plugin_info(VFAPI_PLUGIN_INFO* info);
  static int32_t plugin_functions(VF_PluginFunc* functions, const VF_PluginFunc& entry_points);

  // Fails (handle 0) while a project is served or another Engine runs in this process.
  int32_t open(const char* path, VFAPI_FILE_HANDLE* handle);
  int32_t close(VFAPI_FILE_HANDLE handle);
  int32_t file_info(VFAPI_FILE_HANDLE handle, VFAPI_FILE_INFO* info);
  int32_t stream_info(VFAPI_FILE_HANDLE handle, uint32_t stream, void* info);
  int32_t read(VFAPI_FILE_HANDLE handle, uint32_t stream, void* request);

  bool serving() const;

 private:
  ServedProject* live(VFAPI_FILE_HANDLE handle) const;

  mutable std::mutex lock_;
  std::unique_ptr<ServedProject> served_;
  // Handles are numbers that are never given out twice, so that one kept from a closed
  // project cannot reach a later one.
  uintptr_t last_handle_ = 0;
};

// The version the plug-in information carries.
inline constexpr const char* kFrameServerVersion = "0.99k2";

}  // namespace zenfir
