// The frame server's registration: VFAPI clients find zenfir.vfp (beside the executable in
// the build tree, in the library folder when installed) through the registered readers list.

#include "engine/engine.h"

#include <system_error>

#include "input/vfplugin_registry.h"
#include "platform/program_folder.h"

namespace zenfir {

std::filesystem::path frame_server_library_path(const std::filesystem::path& executable) {
  if (executable.empty()) return {};
  const std::filesystem::path path = frame_server_library_of(executable, installed_layout());
  std::error_code error;
  // The real path: a client loads the file, not a link that may later point elsewhere.
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  return error ? std::filesystem::path() : real;
}

bool register_frame_server(bool on, const std::filesystem::path& registry, const std::filesystem::path& executable) {
  if (!on) return vfplugin_unregister(registry, kFrameServerRegistryName);
  const std::filesystem::path library = frame_server_library_path(executable);
  // A build without the library has nothing to offer; what another copy registered stays.
  if (library.empty()) return false;
  return vfplugin_register(registry, kFrameServerRegistryName, library.string());
}

void Engine::register_frame_server(bool on) {
  // The served state inside a client is not the program: the client's executable has no
  // library beside it to register.
  if (!options_.user_interface) return;
  const std::filesystem::path registry = vfplugin_registry_path();
  if (!registry.empty()) zenfir::register_frame_server(on, registry, executable_path());
}

}  // namespace zenfir
