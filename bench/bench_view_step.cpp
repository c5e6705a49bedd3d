// The main window stepping through a 1920×1080 H.264 file: a step to the next frame from the
// command to the painted window (the decode-ahead path), and a jump to a random frame against
// the reader's own random access to the same frames.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "edit/edit_session.h"
#include "engine/engine.h"
#include "input/lavf_reader.h"
#include "platform/gui/gui_application.h"
#include "platform/gui/main_window.h"
#include "resources/message_box.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "ui/editor_commands.h"
#include "ui/main_view.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Matches the ffmpeg options in clip(), 10 s × 25 fps = 250. The jump benchmark draws frame
// numbers from 0 to 249 by this constant without asking the file, so the two must change together.
constexpr int kClipFrames = 250;

fs::path bench_folder() {
  const fs::path dir = fs::temp_directory_path() / "zenfir-bench-view";
  fs::create_directories(dir);
  return dir;
}

// Ten seconds at 25 fps with keyframes as x264 chooses them (at most every 250 frames).
std::string clip() {
  const fs::path path = bench_folder() / "step-1080p.mp4";
  // A clip from an earlier run is reused as it is, so new ffmpeg options take effect only once the
  // old file is gone or the name changes.
  if (fs::exists(path)) return path.string();
  // The && renames the part file only after ffmpeg succeeds, so an interrupted encode never passes
  // the exists() test above. The name still ends in .mp4 because ffmpeg picks the container from
  // the extension.
  const std::string part = path.string() + ".part.mp4";
  const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 "
                              "-vf noise=alls=12:allf=t -c:v libx264 -preset veryfast -bf 3 -pix_fmt yuv420p '" +
                              part + "' && mv '" + part + "' '" + path.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return path.string();
}

// The first call builds the application and later calls return the same object, which is never
// deleted. argc and argv are static because a Qt application keeps referring to them for as long
// as it lives.
zenfir::gui::GuiApplication& application() {
  static int argc = 1;
  static char name[] = "zenfir_bench";
  static char* argv[] = {name, nullptr};
  static zenfir::gui::GuiApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path home = bench_folder() / "home";
    fs::create_directories(home);
    // Frames of 1920×1080 need a maximum image size that holds them.
    std::ofstream(home / "zenfir.ini") << "[system]\nwidth=1920\nheight=1080\n";
    ::setenv("ZENFIR_HOME", home.c_str(), 1);
    // The platform choice, the home folder and the ini file must all be in place before this
    // construction. The temporary stream has already closed the ini file at the end of its
    // statement.
    return new zenfir::gui::GuiApplication(argc, argv);
  }();
  return *app;
}

// The program's engine and main window with the view, the file loaded.
struct Editor {
  std::unique_ptr<zenfir::Engine> engine;
  std::unique_ptr<zenfir::gui::MainWindow> window;
  std::unique_ptr<zenfir::MainView> view;
  std::unique_ptr<zenfir::EditorCommands> commands;

  bool open(const std::string& path) {
    application();
    zenfir::set_message_box_unattended(true);
    engine = zenfir::Engine::create();
    if (!engine) return false;
    zenfir::gui::WindowOptions options;
    options.title = "Zenfir";
    window = zenfir::gui::MainWindow::create(options, zenfir::menu_resource(zenfir::kMenuZenfir),
                                             [this](zenfir::gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
                                               // Messages can arrive while the window exists
                                               // without a view, before open() makes one or after
                                               // the destructor resets it, hence the null test. The
                                               // result comes from the default procedure even when
                                               // the view has handled the message.
                                               if (view && (msg == zenfir::gui::kWmSize || msg == zenfir::gui::kWmPaint))
                                                 view->handle_message(msg, wp, lp);
                                               return w.default_procedure(msg, wp, lp);
                                             });
    engine->startup_hooks().create_main_window = [] { return true; };
    if (!engine->start()) return false;
    view = std::make_unique<zenfir::MainView>(window->window(), engine->edit(), zenfir::MainViewHooks{});
    commands = std::make_unique<zenfir::EditorCommands>(*engine, *view, window->window());
    commands->set_key_state([](int) { return false; });
    // This hook and the window procedure capture this, so an Editor must stay at one address once
    // open() has run.
    engine->ui_hooks().refresh_view = [this] { view->refresh(); };
    window->window().show();
    if (engine->load(path, 0) != 1) return false;
    engine->render_current_frame();
    // Works off the events queued by showing the window and loading, so that they don't fall into
    // the first timed step.
    QCoreApplication::processEvents();
    return true;
  }
  // Users go before what they use: the commands hold the view, and the view holds the window. The
  // engine is stopped while the window still exists, and may be null when open() returned early.
  ~Editor() {
    commands.reset();
    view.reset();
    if (engine) engine->stop();
    window.reset();
    engine.reset();
  }
  int current() const { return engine->edit()->image().current_frame; }
  int frames() const { return engine->edit()->frame_count(); }
  // What a user sees: the window repainted with the new picture.
  void shown() { window->window().update_now(); }
};

// Picks the sorted value at index p × n, without interpolation. With 240 values 0.5 gives index
// 120 and 0.95 gives 228, while 1.0 gives 240, one past the end, and is held to 239, the maximum.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void BM_ViewStepToNextFrame(benchmark::State& state) {
  const std::string path = clip();
  Editor editor;
  if (path.empty() || !editor.open(path)) {
    state.SkipWithError("the clip or the editor could not be made");
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    // The last frame has no next one, so the clip rewinds with the benchmark's clock paused and
    // the step after it is measured like the others.
    if (editor.current() >= editor.frames() - 1) {
      state.PauseTiming();
      editor.commands->handle_command(zenfir::kCmdFirstFrame);
      editor.shown();
      state.ResumeTiming();
    }
    const auto start = Clock::now();
    editor.commands->handle_command(zenfir::kCmdNextFrame);
    editor.shown();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["max_ms"] = percentile(ms, 1.0);
}
BENCHMARK(BM_ViewStepToNextFrame)->Unit(benchmark::kMillisecond)->Iterations(240);

void BM_ViewJumpAgainstReaderRandomAccess(benchmark::State& state) {
  const std::string path = clip();
  Editor editor;
  if (path.empty() || !editor.open(path)) {
    state.SkipWithError("the clip or the editor could not be made");
    return;
  }
  const zenfir::BuiltinReader& reader = zenfir::lavf_file_reader();
  void* handle = reader.table.func_open(path.c_str());
  INPUT_FILE_INFO info{};
  reader.table.func_info_get(handle, &info);
  const BITMAPINFOHEADER* format = info.video_format;
  // biHeight is negative for top-down rows, hence abs. At four bytes per pixel 1920×1080 takes
  // 8,294,400 bytes, plus 4,096 spare.
  std::vector<std::byte> image(static_cast<std::size_t>(format->biWidth) * std::abs(format->biHeight) * 4 + 4096);
  // The fixed seed repeats the same sequence of jumps in each run, which keeps runs comparable.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, kClipFrames - 1);
  std::vector<double> view_ms, reader_ms;
  for (auto _ : state) {
    const int frame = pick(random);
    auto start = Clock::now();
    editor.commands->slider_moved(frame);
    editor.shown();
    view_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // The reader's own handle now fetches the frame the view has just shown, so both medians cover
    // the same jumps. The benchmark's loop time contains both halves; only the counters tell them
    // apart.
    start = Clock::now();
    reader.read_video_capped(handle, frame + INPUT_READ_DECODED, image.data(), image.size());
    reader_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  reader.table.func_close(handle);
  const double view = percentile(view_ms, 0.5), raw = percentile(reader_ms, 0.5);
  state.counters["view_median_ms"] = view;
  state.counters["reader_median_ms"] = raw;
  state.counters["view_over_reader"] = raw > 0 ? view / raw : 0;
}
BENCHMARK(BM_ViewJumpAgainstReaderRandomAccess)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
