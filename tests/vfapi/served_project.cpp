/*
 * Builds reference data for the frame-server tests and loads the library under test. ffmpeg
 * generates a clip, an engine loads it and writes both a project and an AVI, and ffmpeg then
 * decodes that AVI into the raw bytes kept in MadeProject. Projects are cached by name and the
 * library is loaded on first use, both in function-local statics that last until the process ends.
 */
#include "tests/vfapi/served_project.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <memory>

#include "edit/edit_session.h"
#include "engine/engine.h"
#include "filter/filter_table.h"
#include "output/save_output.h"
#include "resources/message_box.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

// Shared by all the projects and kept until exit, because the paths in the cached MadeProject
// values point into it.
TempDir& media_folder() {
  static TempDir folder;
  return folder;
}

bool make(const std::string& name, bool with_audio, int first, int last, int decimation, MadeProject& made,
          std::string& error) {
  TempDir& dir = media_folder();
  const std::string clip = dir.file(name + "_clip.avi");
  std::vector<std::string> args{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10"};
  if (with_audio) {
    for (const char* a : {"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100"}) args.push_back(a);
  }
  for (const char* a : {"-frames:v", "20", "-c:v", "rawvideo", "-pix_fmt", "bgr24"}) args.push_back(a);
  if (with_audio) {
    // The sine source has no end of its own, so -t 2 cuts it to the video's length: 20 frames at
    // 10 fps are 2 seconds.
    for (const char* a : {"-t", "2", "-c:a", "pcm_s16le", "-ac", "2"}) args.push_back(a);
  }
  args.push_back(clip);
  const ToolResult clip_made = run_tool(args);
  if (clip_made.exit_code != 0) {
    error = "ffmpeg (Debian package ffmpeg) is needed: " + clip_made.err;
    return false;
  }
  made.project = dir.file(name + ".zfp");
  made.avi = dir.file(name + ".avi");
  {
    // This scope destroys the engine on every path out, early returns included. The library
    // refuses to open a project while the process runs an engine, so none may outlive this
    // function.
    EngineOptions options;
    options.user_interface = false;
    auto engine = Engine::create(std::move(options));
    if (!engine || !engine->start()) {
      error = "no engine";
      return false;
    }
    set_message_box_unattended(true);
    const bool loaded = engine->load(clip, 0) == 1;
    // Reset before the result is checked, so that a failed load does not leave the process-wide
    // setting on.
    set_message_box_unattended(false);
    if (!loaded) {
      error = "the clip does not load";
      return false;
    }
    EditSession& edit = *engine->edit();
    edit.image().select_start = first;
    edit.image().select_end = last;
    edit.set_output_path(made.avi);
    if (decimation) {
      FilterRecord* change = filter_table().find_by_name("フレームレートの変更");
      if (!change) {
        error = "no frame-rate change";
        return false;
      }
      // As the menu chooses it: the item's check, which the project's profile keeps.
      const auto checks = FilterTable::check_values(*change);
      // Leaves one item checked: decimation 2 sets checks[2] to 1 and the others to 0, and the
      // track below gets the same 2.
      for (std::size_t i = 0; i < checks.size(); ++i) checks[i] = static_cast<int>(i) == decimation ? 1 : 0;
      change->track_store[0] = decimation;
    }
    if (engine->save_project(made.project) != 1) {
      error = "the project is not saved";
      return false;
    }
    if (save_output(edit, SAVE_SILENT) != 1) {
      error = "the AVI is not written";
      return false;
    }
    engine->stop();
  }
  const ToolResult frames = run_tool({"ffmpeg", "-v", "error", "-i", made.avi, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
  const ToolResult probe = run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                     "stream=codec_name", "-of", "csv=p=0", made.avi});
  if (frames.exit_code != 0 || probe.out.find("rawvideo") == std::string::npos) {
    error = "the AVI is not raw video: " + probe.out + frames.err;
    return false;
  }
  made.frames = frames.out;
  made.rate = run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=r_frame_rate",
                        "-of", "csv=p=0", made.avi})
                  .out;
  while (!made.rate.empty() && (made.rate.back() == '\n' || made.rate.back() == '\r')) made.rate.pop_back();
  if (with_audio) {
    const ToolResult audio = run_tool({"ffmpeg", "-v", "error", "-i", made.avi, "-f", "s16le", "-c:a", "pcm_s16le", "-"});
    if (audio.exit_code != 0 || audio.out.empty()) {
      error = "the AVI has no audio: " + audio.err;
      return false;
    }
    made.audio = audio.out;
  }
  made.width = 64;
  made.height = 48;
  // Raw bgr24 output has no headers or row padding, so a frame is 64 * 48 * 3 = 9216 bytes and
  // 184320 bytes give 20 frames.
  made.frame_count = static_cast<int>(made.frames.size() / (64 * 48 * 3));
  return true;
}

}  // namespace

const MadeProject& made_project(const std::string& name, bool with_audio, int first, int last, std::string& error,
                                int decimation) {
  static std::map<std::string, MadeProject> projects;
  auto it = projects.find(name);
  // The name alone is the key: a later call with other settings gets the first result, so each
  // combination needs its own name.
  if (it != projects.end()) return it->second;
  MadeProject made;
  // make sets the project path before it saves, so a failure must clear it here for callers to
  // notice.
  if (!make(name, with_audio, first, last, decimation, made, error)) made.project.clear();
  return projects.emplace(name, made).first->second;
}

const VfpLibrary& vfp_library() {
  static const VfpLibrary library = [] {
    VfpLibrary l;
    // Kept loaded for the whole process, as a client typically does.
    void* handle = dlopen(ZENFIR_VFP, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return l;
    l.get_info = reinterpret_cast<VF_GET_PLUGIN_INFO_FUNC>(dlsym(handle, ZF_EXPORT_VF_GET_PLUGIN_INFO));
    auto get_functions = reinterpret_cast<VF_GET_PLUGIN_FUNC_FUNC>(dlsym(handle, ZF_EXPORT_VF_GET_PLUGIN_FUNC));
    l.functions.size = sizeof l.functions;
    // Clearing the table on failure leaves OpenFile null, which tests can check before calling it.
    if (!get_functions || get_functions(&l.functions) != VFAPI_OK) l.functions = {};
    return l;
  }();
  return library;
}

}  // namespace zenfir::test
