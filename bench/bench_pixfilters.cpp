// The built-in pixel filters at 1280x720 and 1920x1080, with the program's fastest kernels, on
// one thread and on all threads; beside them the nearest ffmpeg filters on the same frames
// (as yuv444p16le) through the ffmpeg program, timed per frame with the program's start-up
// and file reading taken off (the same run with the null filter).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_support_pixel.h"
#include "filters/border_fill.h"
#include "filters/color_correction.h"
#include "filters/neighbour_filters.h"
#include "filters/temporal_noise.h"

namespace zenfir::bench {
namespace {

// Picture size in pixels, without the margins that Frames and CacheHost add around it.
struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{1280, 720}, {1920, 1080}};
// Enough frames for the widest temporal case: radius 3 around the middle frame, 7 / 2 = 3, reaches
// exactly frames 0 to 6.
constexpr int kTemporalFrames = 7;

// A textured, moving YC48 picture in frame buffers with the program's margins.
struct Frames {
  explicit Frames(Size s) : size(s) {
    // A YC48 pixel is three 16-bit samples, 6 bytes, and each line has 8 spare pixels: 1280 wide
    // gives 1288 * 6 = 7728 bytes. The buffers get 8 spare lines as well, so reads a little
    // outside the picture still land in allocated memory.
    line_bytes = (s.w + 8) * 6;
    for (auto* v : {&a, &b}) v->assign(static_cast<std::size_t>(line_bytes) * (s.h + 8) + 16, 0);
  }
  // Address of the leftmost visible pixel of line y, past the margins. A step of one pixel is
  // three int16 elements, while the step between lines is in bytes.
  std::int16_t* row(std::vector<std::uint8_t>& v, int y) {
    return reinterpret_cast<std::int16_t*>(v.data() + ZF_IMAGE_ORIGIN_OFFSET(line_bytes, 6) +
                                           static_cast<std::ptrdiff_t>(line_bytes) * y);
  }
  // One sample as a pure function of place, component and time, so the in-memory frames, the
  // temporal cache and the raw file for ffmpeg all show the same picture. Luma slides by 3 pixels
  // per frame; in chroma only the noise changes with t.
  static int sample(int x, int y, int c, int t) {
    // The hash relies on unsigned wrap-around. Its top five bits, 0 to 31, become noise from -16
    // to 15, so luma spans -64 to 4134 and chroma -832 to 822.
    const unsigned noise = (static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y + 31 * t) * 40503u);
    const int n = static_cast<int>(noise >> 27) - 16;
    if (c == 0) return ((x + 3 * t) % 256) * 14 + (y % 64) * 8 + n * 4;
    return ((c == 1 ? x : y) % 200) * 8 - 800 + n * 2;
  }
  void paint(std::vector<std::uint8_t>& v, int t) {
    for (int y = 0; y < size.h; ++y) {
      std::int16_t* r = row(v, y);
      for (int x = 0; x < size.w; ++x)
        for (int c = 0; c < 3; ++c) r[3 * x + c] = static_cast<std::int16_t>(sample(x, y, c, t));
    }
  }
  // Describes the picture in a, with b as the work image. The pointers lead into this object's
  // vectors, so the result is valid only while the Frames object lives and its vectors keep their
  // storage.
  FILTER_FRAME_INFO info() {
    FILTER_FRAME_INFO fi{};
    fi.image = reinterpret_cast<YC48_PIXEL*>(a.data() + ZF_IMAGE_ORIGIN_OFFSET(line_bytes, 6));
    fi.work_image = reinterpret_cast<YC48_PIXEL*>(b.data() + ZF_IMAGE_ORIGIN_OFFSET(line_bytes, 6));
    fi.width = size.w;
    fi.height = size.h;
    fi.buffer_width = size.w + 8;
    fi.buffer_height = size.h;
    fi.pixel_size = 6;
    fi.line_bytes = line_bytes;
    fi.frame_index = kTemporalFrames / 2;
    return fi;
  }
  Size size;
  int line_bytes = 0;
  std::vector<std::uint8_t> a, b;
};

// The temporal filter's cache, served from frames painted once.
struct CacheHost {
  // The host callbacks are plain function pointers and cannot capture an object, so they find the
  // cache through this one static slot. Only one CacheHost may therefore be alive at a time.
  static CacheHost*& current() {
    static CacheHost* host = nullptr;
    return host;
  }
  explicit CacheHost(Size s) : size(s), cw(temporal::cache_extent(s.w)), ch(temporal::cache_extent(s.h)) {
    for (int f = 0; f < kTemporalFrames; ++f) {
      auto& e = entries.emplace_back(static_cast<std::size_t>(cw) * ch * 6 + 64, 0);
      for (int y = 0; y < s.h; ++y) {
        // The picture starts four lines and four pixels in, plus 8 bytes: cw * 6 * 4 + 4 * 6 + 8
        // is (cw + 1) * 24 + 8. The callback below must return the same offset.
        auto* r = reinterpret_cast<std::int16_t*>(e.data() + (cw + 1) * 24 + 8 + static_cast<std::ptrdiff_t>(cw) * 6 * y);
        for (int x = 0; x < s.w; ++x)
          for (int c = 0; c < 3; ++c) r[3 * x + c] = static_cast<std::int16_t>(Frames::sample(x, y, c, f));
      }
    }
    // Only two services are filled in and the rest stay zero, so a filter that calls another one
    // needs it set here too. Frame numbers outside the clip repeat the end frames: -1 gives frame
    // 0 and 7 gives frame 6.
    services.host_cached_image_sized = [](FILTER*, ZF_EDIT, int32_t n, int32_t* w, int32_t* h) -> YC48_PIXEL* {
      CacheHost* host = current();
      if (w) *w = host->size.w;
      if (h) *h = host->size.h;
      auto& e = host->entries[static_cast<std::size_t>(std::clamp(n, 0, kTemporalFrames - 1))];
      return reinterpret_cast<YC48_PIXEL*>(e.data() + (host->cw + 1) * 24 + 8);
    };
    // Reports success without allocating, since the entries were all made in the constructor.
    services.host_cache_size = [](FILTER*, int32_t, int32_t, int32_t, int32_t) -> ZF_BOOL { return ZF_TRUE; };
    current() = this;
  }
  ~CacheHost() { current() = nullptr; }
  Size size;
  int cw, ch;
  std::vector<std::vector<std::uint8_t>> entries;
  HOST_SERVICES services{};
};

struct FilterCase {
  const char* name;
  ZF_BOOL(ZF_API* proc)(FILTER*, FILTER_FRAME_INFO*);
  // Values are handed to the filter by position, so their order and number must match what proc
  // expects.
  std::vector<std::int32_t> tracks, checks;
  // Set for filters that read neighbouring frames through the host; without it f.services stays
  // null.
  bool temporal = false;
};

const FilterCase kFilters[] = {
    {"color_correction", tone::color_correction_proc, {20, 30, 40, 0, 20, 10}, {}},
    {"ext_color_correction_ycc", tone::ext_color_correction_proc, {5, 10, 0, 20, 0, -20, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}},
    {"ext_color_correction_rgb", tone::ext_color_correction_proc, {0, 0, 0, 0, 0, 0, 10, 20, 30, 10, 20, 30, 10, 20, 30}, {0, 0, 0}},
    {"noise_r2", neighbour::noise_proc, {256, 2, 24}, {}},
    {"noise_r3", neighbour::noise_proc, {256, 3, 24}, {}},
    {"temporal_noise_r3", temporal::temporal_noise_proc, {256, 3, 36}, {}, true},
    {"temporal_noise_r1", temporal::temporal_noise_proc, {256, 1, 36}, {}, true},
    {"sharpen_r2", neighbour::sharpen_proc, {256, 2, 128, 1024}, {}},
    {"blur_r2", neighbour::blur_proc, {256, 2, 0, 1024}, {}},
    {"blur_r1", neighbour::blur_proc, {256, 1, 0, 1024}, {}},
    {"border_fill_edges", border::border_fill_proc, {-16, -16, -16, -16}, {1, 1}},
};

void BM_Filter(benchmark::State& state, const FilterCase& c, Size size, int threads) {
  Frames frames(size);
  frames.paint(frames.a, 0);
  std::unique_ptr<CacheHost> host;
  if (c.temporal) host = std::make_unique<CacheHost>(size);
  worker_pool().start({.threads = threads});
  set_current_color_kernels(variant(variant_count() - 1));
  // Copies, because FILTER takes pointers to writable values and the case is const.
  std::vector<std::int32_t> tracks = c.tracks, checks = c.checks;
  FILTER f{};
  f.track_count = static_cast<std::int32_t>(tracks.size());
  f.track_values = tracks.data();
  f.check_count = static_cast<std::int32_t>(checks.size());
  f.check_values = checks.data();
  if (host) f.services = &host->services;
  // The margins hold border fill's bands: the frame shrinks back each round.
  Frames big(Size{size.w + 32, size.h + 32});
  const bool border = c.proc == border::border_fill_proc;
  for (auto _ : state) {
    // Rebuilt for every round, so that a size or image pointer changed by the filter does not
    // carry over into the next one.
    FILTER_FRAME_INFO fi = border ? big.info() : frames.info();
    if (border) {
      fi.width = size.w;
      fi.height = size.h;
    }
    c.proc(&f, &fi);
    benchmark::ClobberMemory();
  }
  // Read before the pool stops, so that the label shows the threads really running and not just
  // the number asked for.
  const int used = worker_pool().thread_count();
  worker_pool().stop();
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(std::string(kernel_level_name(current_color_kernels().level)) + " threads=" + std::to_string(used));
}

std::filesystem::path raw_frames(Size s, int frames) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("zenfir_bench_pixfilters_" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".yuv");
  // The name holds only the size, so an existing file is reused as it is; delete it after changing
  // sample() or the number of frames.
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint16_t> plane(static_cast<std::size_t>(s.w) * s.h);
  for (int n = 0; n < frames; ++n)
    for (int c = 0; c < 3; ++c) {
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
          // From YC48 to 16-bit planes: signed chroma is moved up by 2048, so zero becomes 2048 *
          // 16 = 32768, the middle of the range. Luma can pass both ends (4134 * 16 = 66144),
          // hence the clamp.
          const int v = (Frames::sample(x, y, c, n) + (c ? 2048 : 0)) * 16;
          plane[static_cast<std::size_t>(y) * s.w + x] = static_cast<std::uint16_t>(std::clamp(v, 0, 65535));
        }
      out.write(reinterpret_cast<const char*>(plane.data()), static_cast<std::streamsize>(plane.size() * 2));
    }
  return path;
}

void BM_Ffmpeg(benchmark::State& state, std::string filter, Size size, int threads) {
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) {
    state.SkipWithError("no ffmpeg program");
    return;
  }
  constexpr int kFrames = 8;
  // Fewer passes for the large size keep the run short: 24 frames are counted at 1920x1080 and 48
  // at 1280x720.
  const int loops = size.w > 1500 ? 3 : 6;
  const auto raw = raw_frames(size, kFrames);
  for (auto _ : state) {
    const double with_filter = ffmpeg_filter_seconds(raw, size.w, size.h, filter, threads, loops);
    const double baseline = ffmpeg_filter_seconds(raw, size.w, size.h, "null", threads, loops);
    if (with_filter < 0 || baseline < 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    // The reported time is for one frame: 0.90 s with the filter and 0.42 s without, over 48
    // frames, give 0.01 s. The floor keeps it positive when a fast filter's run happens to beat
    // the baseline.
    state.SetIterationTime(std::max(with_filter - baseline, 1e-9) / (kFrames * loops));
  }
  // Each iteration reports the time of one frame, so iterations over manual time is frames per
  // second.
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel("ffmpeg yuv444p16le, per frame, " + std::string(threads == 1 ? "1 thread" : "default threads"));
}

// ffmpeg's neighbours: hqdn3d and atadenoise (noise), unsharp (sharpen and blur), lutyuv (its
// 16-bit per-sample curve, like colour correction) and colorlevels (which converts to rgb48).
const std::pair<const char*, const char*> kFfmpegFilters[] = {
    {"hqdn3d", "hqdn3d"},
    {"atadenoise", "atadenoise"},
    {"unsharp_sharpen_5x5", "unsharp=5:5:1.0:5:5:1.0"},
    {"unsharp_blur_5x5", "unsharp=5:5:-1.0:5:5:-1.0"},
    {"lutyuv", "lutyuv=y=val*1.1:u=val:v=val"},
    {"colorlevels", "colorlevels=rimin=0.05:gimin=0.05:bimin=0.05"},
};

std::string size_text(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

int register_all() {
  for (Size s : kSizes)
    for (int t : {1, all_threads()}) {
      for (const FilterCase& c : kFilters) {
        const std::string name = std::string("PixFilter/") + c.name + "/" + size_text(s) + "/threads:" + std::to_string(t);
        // Real time, because the work is spread over the pool and the main thread's CPU time would
        // miss the workers' share.
        benchmark::RegisterBenchmark(name.c_str(), BM_Filter, c, s, t)->Unit(benchmark::kMillisecond)->UseRealTime();
      }
      for (const auto& [label, filter] : kFfmpegFilters) {
        const std::string name = std::string("PixFilter/ffmpeg_") + label + "/" + size_text(s) + "/threads:" +
                                 (t == 1 ? "1" : "default");
        benchmark::RegisterBenchmark(name.c_str(), BM_Ffmpeg, std::string(filter), s, t)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(2);
      }
    }
  return 0;
}

// Registers before main runs. It must stay below kFilters and kFfmpegFilters, since globals in one
// source file are initialised in order of definition.
[[maybe_unused]] const int registered = register_all();

}  // namespace
}  // namespace zenfir::bench
