// The whole output pipeline against the ffmpeg tool doing the same work in the same run:
// MJPEG and H.264 AVI sources of 1280×720 and 1920×1080 with PCM audio, written as raw
// 24-bit RGB AVI, as HuffYUV and as H.264 by libx264, on a RAM disk where there is one.
//
// Our side is the built `zenfir` executable run unattended ("zenfir -q SRC -o OUT.avi")
// with a settings folder of its own whose "zenfir.sav" chooses the codec, because that
// is what users run. Both sides are child processes started the same way; they alternate
// within every iteration so that both see the same load, and the best of three runs of
// each is compared: ours_s, ffmpeg_s and ratio = ours / ffmpeg, with the load average.
// The ffmpeg tool is given the pixel format our writer feeds each encoder (the label),
// so that both store the same kind of picture.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_process.h"
#include "edit/session_image.h"
#include "output/codec_catalog.h"
#include "output/codec_fourcc.h"
#include "output/codec_table.h"
#include "output/output_config_file.h"
#include "edit/video_compressor_image.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

namespace fs = std::filesystem;
using zenfir::bench::FolderCleanup;
using zenfir::bench::load_average;
using zenfir::bench::run_program;
using zenfir::bench::zenfir_program;
using zenfir::bench::timed_run;

const fs::path& media_folder() { return zenfir::bench::media_folder("pipeline"); }

constexpr int kIterations = 3;

enum class Target { raw, huffyuv, x264 };

struct TargetInfo {
  Target target;
  const char* label;
  const char* fourcc;  // empty: uncompressed
  // The ffmpeg tool's encoder options beyond the pixel format: for x264 our defaults
  // (medium, CRF 23, no B-frames, a key frame every 250 frames).
  std::vector<std::string> ffmpeg_video;
};

const TargetInfo& target_info(Target t) {
  static const TargetInfo table[] = {
      {Target::raw, "raw", "", {"-c:v", "rawvideo"}},
      {Target::huffyuv, "HFYU", "HFYU", {"-c:v", "huffyuv"}},
      {Target::x264, "H264", "H264", {"-c:v", "libx264", "-bf", "0", "-crf", "23", "-preset", "medium", "-g", "250"}},
  };
  return table[static_cast<int>(t)];
}

// The pixel format our writer hands the encoder with the codec's default options: the
// catalog's RGB format, or its YUY2 one when the codec table compresses from YUY2.
std::string encoder_pixel_format(const TargetInfo& t) {
  if (!*t.fourcc) return "bgr24";
  const uint32_t code = zenfir::fourcc_from_text(t.fourcc);
  const zenfir::CodecDescriptor* d = zenfir::catalog_find(code);
  if (!d) return {};
  BITMAPINFOHEADER h{};
  zenfir::output_bitmap_for_codec(code, h, 64, 64);
  const bool yuy2 = zenfir::codec_same(h.biCompression, zenfir::fourcc_from_text("YUY2"));
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(yuy2 ? d->yuy2_pixel_format : d->rgb_pixel_format));
  return name ? name : std::string{};
}

// 5 seconds at 25 fps with 48 kHz 16-bit stereo PCM, made once per run.
std::string source(int width, int height, bool h264) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const fs::path path = media_folder() / ("source-" + size + (h264 ? "-h264" : "-mjpeg") + ".avi");
  if (fs::exists(path)) return path.string();
  std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                "testsrc2=size=" + size + ":rate=25:duration=5", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=48000:duration=5", "-ac", "2"};
  if (h264) {
    for (const char* a : {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"}) argv.emplace_back(a);
  } else {
    for (const char* a : {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"}) argv.emplace_back(a);
  }
  for (const char* a : {"-c:a", "pcm_s16le", "-shortest"}) argv.emplace_back(a);
  const fs::path part = path.string() + ".part.avi";
  argv.push_back(part.string());
  if (run_program(argv) != 0) return {};
  fs::rename(part, path);
  return path.string();
}

// A settings folder whose "zenfir.sav" selects the target's codec with its defaults.
std::string settings_home(const TargetInfo& t) {
  const fs::path home = media_folder() / ("home-" + std::string(t.label));
  if (fs::exists(home / "zenfir.sav")) return home.string();
  fs::create_directories(home);
  static const bool enumerated = [] {
    // The codec table reads its options from our settings folder; keep that away from
    // the build folder.
    const fs::path own = media_folder() / "home-bench";
    fs::create_directories(own);
    ::setenv("ZENFIR_HOME", own.c_str(), 1);
    zenfir::codec_enumerate();
    return true;
  }();
  (void)enumerated;
  auto session = std::make_unique<zenfir::EditSessionImage>();
  std::memset(session.get(), 0, sizeof *session);
  auto& video = *reinterpret_cast<zenfir::VideoCompressorImage*>(session->video_compression);
  if (*t.fourcc && !zenfir::compressor_select(video, zenfir::fourcc_from_text(t.fourcc))) return {};
  if (!zenfir::bench::write_program_settings(home, *session)) return {};
  return home.string();
}


// Frames and audio packets of a result, counted by ffprobe, so that a fast run that
// wrote less is caught.
std::string probe_counts(const fs::path& path) {
  const fs::path out = media_folder() / "probe.txt";
  const std::string command = "ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets -of csv=p=0 '" +
                              path.string() + "' > '" + out.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  std::string text;
  if (std::FILE* f = std::fopen(out.c_str(), "r")) {
    char buffer[256];
    text.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
    std::fclose(f);
  }
  return text;
}

void BM_Pipeline(benchmark::State& state, int width, int height, bool h264, Target target) {
  // The folder first, so that it still exists when the clean-up runs at exit.
  media_folder();
  static FolderCleanup cleanup;
  const TargetInfo& t = target_info(target);
  const std::string src = source(width, height, h264);
  if (src.empty()) {
    state.SkipWithError("could not make the source with ffmpeg");
    return;
  }
  const std::string home = settings_home(t);
  if (home.empty()) {
    state.SkipWithError("codec not available");
    return;
  }
  const fs::path program = zenfir_program();
  if (!fs::exists(program)) {
    state.SkipWithError("the zenfir executable is not built");
    return;
  }
  const fs::path ours_out = media_folder() / ("ours-" + std::string(t.label) + ".avi");
  const fs::path theirs_out = media_folder() / ("ffmpeg-" + std::string(t.label) + ".avi");

  std::vector<std::string> ffmpeg{"ffmpeg", "-y", "-v", "error", "-i", src};
  ffmpeg.insert(ffmpeg.end(), t.ffmpeg_video.begin(), t.ffmpeg_video.end());
  const std::string pixel_format = encoder_pixel_format(t);
  if (pixel_format.empty()) {
    state.SkipWithError("no pixel format for the codec");
    return;
  }
  for (const std::string& a : {std::string("-pix_fmt"), pixel_format}) ffmpeg.push_back(a);
  state.SetLabel(pixel_format);
  for (const char* a : {"-c:a", "copy"}) ffmpeg.emplace_back(a);
  ffmpeg.push_back(theirs_out.string());
  const std::vector<std::string> ours{program.string(), "-q", src, "-o", ours_out.string()};

  ::setenv("ZENFIR_HOME", home.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);

  double best_ours = 1e30, best_ffmpeg = 1e30, load_sum = 0;
  int runs = 0;
  bool checked = false;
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
    if (!checked) {
      // Same number of video frames and audio packets' worth: both wrote the whole file.
      const std::string a = probe_counts(ours_out), b = probe_counts(theirs_out);
      const auto first_line = [](const std::string& s) { return s.substr(0, s.find('\n')); };
      if (first_line(a) != first_line(b)) {
        state.SkipWithError(("results differ: ours " + a + " ffmpeg " + b).c_str());
        break;
      }
      checked = true;
    }
    best_ours = std::min(best_ours, ours_s);
    best_ffmpeg = std::min(best_ffmpeg, theirs_s);
    load_sum += load_average();
    ++runs;
    state.SetIterationTime(ours_s);
  }
  fs::remove(ours_out);
  fs::remove(theirs_out);
  if (runs == 0) return;
  state.counters["ours_s"] = best_ours;
  state.counters["ffmpeg_s"] = best_ffmpeg;
  state.counters["ratio"] = best_ours / best_ffmpeg;
  state.counters["load"] = load_sum / runs;
}

void register_pipeline() {
  struct Source {
    int width, height;
    bool h264;
  };
  for (const Source s : {Source{1280, 720, false}, Source{1280, 720, true}, Source{1920, 1080, false},
                         Source{1920, 1080, true}}) {
    for (Target t : {Target::raw, Target::huffyuv, Target::x264}) {
      const std::string name = "Pipeline/" + std::to_string(s.height) + "p_" + (s.h264 ? "H264" : "MJPEG") + "_to_" +
                               target_info(t).label;
      benchmark::RegisterBenchmark(name.c_str(), BM_Pipeline, s.width, s.height, s.h264, t)
          ->UseManualTime()
          ->Iterations(kIterations)
          ->Unit(benchmark::kSecond);
    }
  }
}

const int registered = (register_pipeline(), 0);

}  // namespace
