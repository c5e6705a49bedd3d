// Serving frames through zenfir.vfp against writing the same project as raw RGB AVI, as
// time per frame: the frame server in frame order and at random frames (each frame with its
// sound), the save pipeline for the whole range. Sources: 1280×720 MJPEG (argument 0) or
// uncompressed (1) with PCM audio made by the ffmpeg tool, on a RAM disk where there is
// one. Best of three runs each; ratio = served / written.

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "edit/edit_session.h"
#include "engine/engine.h"
#include "output/save_output.h"
#include "platform/program_folder.h"
#include "resources/message_box.h"
#include "sdk/zenfir_vfapi.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 120;
constexpr int kRuns = 3;

fs::path scratch() {
  const fs::path shm = "/dev/shm";
  std::error_code error;
  const fs::path base = fs::is_directory(shm, error) ? shm : fs::temp_directory_path();
  fs::path dir = base / ("zenfir-bench-vfapi-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_FrameServerAgainstRawAvi(benchmark::State& state) {
  const fs::path dir = scratch();
  state.SetLabel(state.range(0) ? "raw source" : "MJPEG source");
  // Settings of its own, for the program and the served copy alike.
  setenv("ZENFIR_HOME", dir.c_str(), 1);
  const std::string source = (dir / "source.avi").string();
  const std::string project = (dir / "project.zfp").string();
  const std::string avi = (dir / "written.avi").string();
  if (!run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000", "-frames:v", std::to_string(kFrames), "-t", "4", "-c:v",
            state.range(0) ? "rawvideo" : "mjpeg", "-q:v", "3", "-c:a", "pcm_s16le", "-ac", "2", source})) {
    state.SkipWithError("ffmpeg (Debian package ffmpeg) is needed");
    return;
  }
  void* library = dlopen((zenfir::program_folder() / "zenfir.vfp").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    state.SkipWithError("zenfir.vfp is not beside the benchmark");
    return;
  }
  auto get_functions = reinterpret_cast<VF_GET_PLUGIN_FUNC_FUNC>(dlsym(library, ZF_EXPORT_VF_GET_PLUGIN_FUNC));
  VF_PluginFunc f{};
  f.size = sizeof f;
  if (!get_functions || get_functions(&f) != VFAPI_OK) {
    state.SkipWithError("zenfir.vfp gives no functions");
    return;
  }

  double written_best = 1e30, in_order_best = 1e30, random_best = 1e30;
  for (auto _ : state) {
    // The program writing the project as raw RGB AVI.
    {
      zenfir::EngineOptions options;
      options.user_interface = false;
      auto engine = zenfir::Engine::create(std::move(options));
      if (!engine || !engine->start()) {
        state.SkipWithError("no engine");
        return;
      }
      zenfir::set_message_box_unattended(true);
      engine->load(source, 0);
      zenfir::EditSession& edit = *engine->edit();
      edit.set_output_path(avi);
      engine->save_project(project);
      for (int r = 0; r < kRuns; ++r) {
        const auto start = Clock::now();
        zenfir::save_output(edit, SAVE_SILENT);
        written_best = std::min(written_best, seconds_since(start) / kFrames);
      }
      engine->stop();
    }
    // A client reading the same frames through the library.
    VFAPI_FILE_HANDLE handle = nullptr;
    if (f.OpenFile(project.c_str(), &handle) != VFAPI_OK) {
      state.SkipWithError("the project does not open through zenfir.vfp");
      return;
    }
    VFAPI_VIDEO_INFO info{};
    info.size = sizeof info;
    f.GetStreamInfo(handle, VFAPI_STREAM_VIDEO, &info);
    const int frames = static_cast<int>(info.frame_count_low);
    std::vector<uint8_t> buffer(static_cast<std::size_t>(info.width) * 3 * info.height);
    std::vector<uint8_t> audio(48000 * 4);
    const auto read_all = [&](const std::vector<int>& order) {
      const auto start = Clock::now();
      for (int n : order) {
        VFAPI_VIDEO_READ request{sizeof request, static_cast<uint32_t>(n), 0, buffer.data(),
                                 static_cast<int32_t>(info.width * 3)};
        f.ReadData(handle, VFAPI_STREAM_VIDEO, &request);
        // The sound of that frame, as a client that plays both asks for it.
        VFAPI_AUDIO_READ sound{sizeof sound, static_cast<uint32_t>(n * 1600), 0, 1600, 0,
                               static_cast<int32_t>(audio.size()), audio.data()};
        f.ReadData(handle, VFAPI_STREAM_AUDIO, &sound);
      }
      return seconds_since(start) / static_cast<double>(order.size());
    };
    std::vector<int> order(static_cast<std::size_t>(frames));
    std::iota(order.begin(), order.end(), 0);
    std::vector<int> shuffled = order;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20));
    for (int r = 0; r < kRuns; ++r) {
      in_order_best = std::min(in_order_best, read_all(order));
      random_best = std::min(random_best, read_all(shuffled));
    }
    f.CloseFile(handle);
  }
  state.counters["written_ms_per_frame"] = written_best * 1e3;
  state.counters["served_in_order_ms"] = in_order_best * 1e3;
  state.counters["served_random_ms"] = random_best * 1e3;
  state.counters["ratio_in_order"] = in_order_best / written_best;
  state.counters["ratio_random"] = random_best / written_best;
  dlclose(library);
  std::error_code error;
  fs::remove_all(dir, error);
}

BENCHMARK(BM_FrameServerAgainstRawAvi)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
