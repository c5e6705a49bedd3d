// The playback window playing ten seconds of a 1920×1080 H.264 edit at 30 fps with sound
// (the dummy sound driver, which plays at the device's pace), with the filters off and with
// the example filters (video and audio) on. Reported: frames shown against frames due,
// frames skipped, and the processor time the process used over the playback, in cores.
// Each run is one whole playback: the figures are those of the playback, not of a loop.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "edit/edit_session.h"
#include "engine/engine.h"
#include "filter/chain.h"
#include "filter/filter_registry.h"
#include "filter/filter_table.h"
#include "platform/gui/gui_application.h"
#include "resources/message_box.h"
#include "ui/playback_window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path bench_folder() {
  const fs::path dir = fs::temp_directory_path() / "zenfir-bench-playback";
  fs::create_directories(dir);
  return dir;
}

// Ten seconds at 30 fps with film-like noise and a stereo tone, keyframes as x264 chooses.
std::string clip() {
  const fs::path path = bench_folder() / "play-1080p30.mp4";
  if (fs::exists(path)) return path.string();
  const std::string part = path.string() + ".part.mp4";
  const std::string command =
      "ffmpeg -y -v error -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 -f lavfi -i "
      "sine=frequency=440:sample_rate=48000:duration=10 -ac 2 -vf noise=alls=12:allf=t -c:v libx264 -preset veryfast "
      "-bf 3 -pix_fmt yuv420p -c:a aac '" +
      part + "' && mv '" + part + "' '" + path.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return path.string();
}

void application() {
  static int argc = 1;
  static char name[] = "zenfir_bench";
  static char* argv[] = {name, nullptr};
  const fs::path home = bench_folder() / "home";
  fs::create_directories(home);
  // Frames of 1920×1080 need a maximum image size that holds them.
  std::ofstream(home / "zenfir.ini") << "[system]\nwidth=1920\nheight=1080\n";
  ::setenv("ZENFIR_HOME", home.c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (zenfir::gui::GuiApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static zenfir::gui::GuiApplication* app = new zenfir::gui::GuiApplication(argc, argv);
  (void)app;
}

// The main thread's time per shown frame: in fetching the picture (the hooks before and
// after the fetch) and in the rest of the pass (drawing, sound, messages).
struct FetchTimes {
  Clock::time_point before{};
  Clock::time_point after{};
  double fetch_ms = 0;
  double rest_ms = 0;
  int fetches = 0;
};
FetchTimes& fetch_times() {
  static FetchTimes times;
  return times;
}
void ZF_API time_fetch(int32_t, int32_t code) {
  FetchTimes& t = fetch_times();
  const auto now = Clock::now();
  if (!(code & PLAYBACK_HOOK_PLAYING)) return;
  if ((code & ~PLAYBACK_HOOK_PLAYING) == PLAYBACK_HOOK_BEFORE_FETCH) {
    if (t.fetches > 0) t.rest_ms += std::chrono::duration<double, std::milli>(now - t.after).count();
    t.before = now;
  } else {
    t.fetch_ms += std::chrono::duration<double, std::milli>(now - t.before).count();
    t.after = now;
    ++t.fetches;
  }
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Argument: 1 = the example filters on (video and audio), 0 = every plug-in filter off.
void BM_PlaybackTenSeconds1080p30(benchmark::State& state) {
  const bool filters_on = state.range(0) != 0;
  const std::string path = clip();
  if (path.empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  application();
  zenfir::set_message_box_unattended(true);
  auto engine = zenfir::Engine::create();
  if (!engine) {
    state.SkipWithError("no engine");
    return;
  }
  engine->startup_hooks().create_main_window = [] { return true; };
  if (!engine->start() || engine->load(path, 0) != 1) {
    state.SkipWithError("the clip could not be opened");
    return;
  }
  int examples = 0;
  for (zenfir::FilterRecord* r : zenfir::filter_table().filters()) {
    if (r->table.flags & FF_BUILTIN) continue;
    const bool example = zenfir::filter_table().key_name(*r).starts_with("Example");
    zenfir::filter_chain().set_filter_active(*r, filters_on && example);
    if (filters_on && example) {
      ++examples;
      if (!(r->table.flags & FF_AUDIO)) r->track_store[0] = 16;  // brightness: every pixel is worked on
    }
  }
  if (filters_on && examples == 0) {
    state.SkipWithError("the example filters are not built beside the benchmark");
    return;
  }
  auto window = std::make_unique<zenfir::PlaybackWindow>(nullptr, engine->edit());
  window->window().show();
  QCoreApplication::processEvents();
  zenfir::gui::send_message(window->window(), zenfir::gui::kWmCommand, PLAYBACK_CMD_ADD_HOOK,
                            reinterpret_cast<intptr_t>(&time_fetch));
  fetch_times() = {};

  zenfir::PlaybackStats stats;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double cpu0 = process_cpu_seconds();
    const auto t0 = Clock::now();
    zenfir::gui::send_message(window->window(), zenfir::gui::kWmCommand, zenfir::kPlayCmdPlay);
    wall = std::chrono::duration<double>(Clock::now() - t0).count();
    cpu = process_cpu_seconds() - cpu0;
    stats = window->controller().last_stats();
    state.SetIterationTime(wall);
  }
  state.counters["shown"] = stats.shown;
  state.counters["due"] = stats.due;
  state.counters["skipped"] = stats.skipped;
  state.counters["cpu_cores"] = wall > 0 ? cpu / wall : 0;
  state.counters["wall_s"] = wall;
  state.counters["example_filters"] = examples;
  const FetchTimes& t = fetch_times();
  state.counters["fetch_ms"] = t.fetches > 0 ? t.fetch_ms / t.fetches : 0;
  state.counters["rest_ms"] = t.fetches > 1 ? t.rest_ms / (t.fetches - 1) : 0;
  window.reset();
  engine->stop();
  engine.reset();
}
BENCHMARK(BM_PlaybackTenSeconds1080p30)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
