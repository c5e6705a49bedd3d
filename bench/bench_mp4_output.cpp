// Writing MP4 through the shipped "MP4/MKV/MOV出力" plug-in against the ffmpeg tool doing the
// same work in the same run: 10 s of 1920×1080 at 25 fps (an H.264 source with PCM audio)
// into H.264 by libx264 with the same preset and CRF and AAC audio at the same rate.
//
// Ours is the built executable run unattended ("zenfir -q SRC -o OUT.mp4"), with a
// settings folder of its own whose plug-in choice carries the preset and CRF; theirs is
// "ffmpeg -i SRC -c:v libx264 -preset P -crf C -c:a aac -b:a 192k OUT.mp4". They alternate
// within every iteration; the best of three of each is compared (ratio = ours / ffmpeg).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "edit/session_image.h"
#include "output/output_config_file.h"

namespace {

namespace fs = std::filesystem;
using zenfir::bench::run_program;
using zenfir::bench::timed_run;
using zenfir::bench::zenfir_program;

constexpr int kIterations = 3;
constexpr int kSourceFrames = 250;
constexpr const char* kPluginName = "MP4/MKV/MOV出力";

const fs::path& folder() { return zenfir::bench::media_folder("mp4"); }

std::string source() {
  const fs::path path = folder() / "source-1080p-h264.avi";
  if (fs::exists(path)) return path.string();
  const fs::path part = folder() / "source.part.avi";
  const std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                      "testsrc2=size=1920x1080:rate=25:duration=10", "-f", "lavfi", "-i",
                                      "sine=frequency=440:sample_rate=48000:duration=10", "-ac", "2", "-c:v",
                                      "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le",
                                      "-shortest", part.string()};
  if (run_program(argv) != 0) return {};
  fs::rename(part, path);
  return path.string();
}

// A settings folder whose output configuration chooses the plug-in with these settings.
std::string settings_home(const std::string& preset, int crf) {
  const fs::path home = folder() / ("home-" + preset + "-" + std::to_string(crf));
  fs::create_directories(home);
  auto session = std::make_unique<zenfir::EditSessionImage>();
  std::memset(session.get(), 0, sizeof *session);
  std::strcpy(reinterpret_cast<char*>(session->plugin_output), kPluginName);
  const std::string settings = "video=h264\npreset=" + preset + "\ncrf=" + std::to_string(crf) + "\naudio=aac\naudio_kbps=192\n";
  std::memcpy(session->plugin_output + 256, settings.c_str(), settings.size() + 1);
  const auto length = static_cast<uint32_t>(settings.size() + 1);
  std::memcpy(session->plugin_output + 16640, &length, 4);
  if (!zenfir::bench::write_program_settings(home, *session)) return {};
  return home.string();
}


int video_frames(const fs::path& path) {
  const fs::path out = folder() / "frames.txt";
  const std::string command = "ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets "
                              "-of csv=p=0 '" + path.string() + "' > '" + out.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return -1;
  std::FILE* f = std::fopen(out.c_str(), "r");
  if (!f) return -1;
  int frames = -1;
  if (std::fscanf(f, "%d", &frames) != 1) frames = -1;
  std::fclose(f);
  return frames;
}

void BM_Mp4Output(benchmark::State& state, std::string preset, int crf) {
  folder();
  static zenfir::bench::FolderCleanup cleanup;
  const std::string src = source();
  if (src.empty()) {
    state.SkipWithError("could not make the source with ffmpeg");
    return;
  }
  const std::string home = settings_home(preset, crf);
  const fs::path program = zenfir_program();
  if (home.empty() || !fs::exists(program)) {
    state.SkipWithError("no settings folder or no zenfir executable");
    return;
  }
  const fs::path ours_out = folder() / "ours.mp4";
  const fs::path theirs_out = folder() / "ffmpeg.mp4";
  const std::vector<std::string> ffmpeg{"ffmpeg", "-y", "-v", "error", "-i", src, "-c:v", "libx264", "-preset", preset,
                                        "-crf", std::to_string(crf), "-c:a", "aac", "-b:a", "192k",
                                        theirs_out.string()};
  const std::vector<std::string> ours{program.string(), "-q", src, "-o", ours_out.string()};
  ::setenv("ZENFIR_HOME", home.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);

  double best_ours = 1e30, best_ffmpeg = 1e30, load_sum = 0;
  int runs = 0;
  for (auto _ : state) {
    std::string error;
    fs::remove(ours_out);
    fs::remove(theirs_out);
    const double theirs_s = timed_run(ffmpeg, &error);
    if (theirs_s < 0) {
      state.SkipWithError(("ffmpeg failed: " + error).c_str());
      break;
    }
    const double ours_s = timed_run(ours, &error);
    if (ours_s < 0) {
      state.SkipWithError(("zenfir failed: " + error).c_str());
      break;
    }
    // Every source frame once (the ffmpeg tool may repeat a frame or two to cover the
    // audio's length; that is its business, not a shortfall of ours).
    if (runs == 0 && video_frames(ours_out) != kSourceFrames) {
      state.SkipWithError(("ours holds " + std::to_string(video_frames(ours_out)) + " frames, not 250").c_str());
      break;
    }
    best_ours = std::min(best_ours, ours_s);
    best_ffmpeg = std::min(best_ffmpeg, theirs_s);
    load_sum += zenfir::bench::load_average();
    ++runs;
    state.SetIterationTime(ours_s);
  }
  if (runs == 0) return;
  state.counters["ours_s"] = best_ours;
  state.counters["ffmpeg_s"] = best_ffmpeg;
  state.counters["ratio"] = best_ours / best_ffmpeg;
  state.counters["load"] = load_sum / runs;
}

void register_mp4_output() {
  for (const auto& [preset, crf] : {std::pair<std::string, int>{"medium", 23}, {"veryfast", 23}}) {
    const std::string name = "Mp4Output/1080p_H264_to_mp4_" + preset + "_crf" + std::to_string(crf);
    benchmark::RegisterBenchmark(name.c_str(), BM_Mp4Output, preset, crf)
        ->UseManualTime()
        ->Iterations(kIterations)
        ->Unit(benchmark::kSecond);
  }
}

const int registered = (register_mp4_output(), 0);

}  // namespace
