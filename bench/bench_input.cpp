// Reading AVI files through the AVI reader and the source reader, against libavformat +
// libavcodec decoding the same file on their own with their default threading (what
// the ffmpeg tool does for "-f null"). Fixtures are made with the ffmpeg tool when the
// benchmark starts, in /dev/shm when it exists so that the disk plays no part.
//
// Counters: "ratio" = our time / the libav decode time for the same file (target ≤ 1.1
// for reading in order); "ratio_bgr24" against a libav loop that also converts every
// picture to the 24-bit RGB we deliver; "ffmpeg_tool_ms_per_frame" is the ffmpeg tool's
// own "-f null" run; "ms_per_frame" for both orders. Times include opening the file.
// Reading in order is measured both ways the decoder layer delivers pictures: as 24-bit RGB
// and, with the codecs' YUY2 option on (the program's default for YUV codecs), as YUY2.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "input/avi_reader.h"
#include "input/reader_table.h"
#include "input/source_reader.h"

namespace zenfir {
namespace {

constexpr int kFrames = 120;

struct Fixture {
  const char* codec;
  int width;
  int height;
};

std::filesystem::path fixture_folder() {
  const std::filesystem::path shm = "/dev/shm";
  auto folder = (std::filesystem::exists(shm) ? shm : std::filesystem::temp_directory_path()) / "zenfir_bench_input";
  std::filesystem::create_directories(folder);
  return folder;
}

std::string fixture_path(const Fixture& f) {
  const auto path = fixture_folder() / (std::string(f.codec) + "_" + std::to_string(f.width) + "x" +
                                        std::to_string(f.height) + ".avi");
  if (std::filesystem::exists(path)) return path.string();
  std::string codec_args;
  if (std::string(f.codec) == "mjpeg") codec_args = "-c:v mjpeg -q:v 3";
  else if (std::string(f.codec) == "mpeg4") codec_args = "-c:v mpeg4 -bf 2 -q:v 3";
  else codec_args = "-c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p";
  const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(f.width) + "x" +
                              std::to_string(f.height) + ":rate=25 -frames:v " + std::to_string(kFrames) + " " +
                              codec_args + " '" + path.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return path.string();
}

// Seconds for libavformat + libavcodec to decode every frame of the file with the
// library's default threading; with `to_bgr24`, every picture is also converted to
// bottom-up 24-bit RGB on the decoding thread as a plain loop would do.
double libav_read_seconds(const std::string& path, bool to_bgr24) {
  const auto begin = std::chrono::steady_clock::now();
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return 0;
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
  context->thread_count = 0;  // automatic, as the ffmpeg tool sets it
  avcodec_open2(context, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scaler = nullptr;
  std::vector<uint8_t> bitmap;
  int frames = 0;
  auto take = [&] {
    ++frames;
    if (!to_bgr24) return;
    const int width = frame->width, height = frame->height, stride = (width * 3 + 3) / 4 * 4;
    scaler = sws_getCachedContext(scaler, width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                                  AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    bitmap.resize(static_cast<std::size_t>(stride) * height);
    uint8_t* planes[4] = {bitmap.data() + static_cast<std::size_t>(height - 1) * stride};
    int strides[4] = {-stride};
    sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides);
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0)
      while (avcodec_receive_frame(context, frame) >= 0) take();
    av_packet_unref(packet);
  }
  avcodec_send_packet(context, nullptr);
  while (avcodec_receive_frame(context, frame) >= 0) take();
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  benchmark::DoNotOptimize(frames);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// The ffmpeg tool's own account of "-f null" (its rtime, which includes its start-up),
// best of three; 0 when the tool is missing.
double ffmpeg_tool_seconds(const std::string& path) {
  static std::map<std::string, double> cache;
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  double best = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string command = "ffmpeg -nostdin -hide_banner -nostats -benchmark -i '" + path + "' -f null - 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) break;
    char line[512];
    double rtime = 0;
    while (std::fgets(line, sizeof line, pipe))
      if (const char* at = std::strstr(line, "rtime=")) rtime = std::atof(at + 6);
    pclose(pipe);
    if (rtime > 0 && (best == 0 || rtime < best)) best = rtime;
  }
  return cache[path] = best;
}

ReaderTable& bench_table() {
  static ReaderTable* table = [] {
    auto* t = new ReaderTable;
    ReaderTableConfig config;
    config.builtins = {&avi_file_reader()};
    config.use_cache = false;
    t->startup(std::move(config));
    return t;
  }();
  return *table;
}

const Fixture* open_fixture(benchmark::State& state, const Fixture& f, std::string& path, const char* suffix = "") {
  state.SetLabel(std::string(f.codec) + " " + std::to_string(f.width) + "x" + std::to_string(f.height) + suffix);
  path = fixture_path(f);
  if (path.empty()) {
    state.SkipWithError("ffmpeg could not make the fixture");
    return nullptr;
  }
  return &f;
}

// Seconds to open the file and read the frames `order` names; 0 when it did not open.
template <typename Order>
double source_read_seconds(const std::string& path, Order order, int32_t& read, double* open_seconds = nullptr) {
  const auto begin = std::chrono::steady_clock::now();
  OwnedSourceReader reader(&bench_table());
  if (source_open(*reader, path, 0) != 1) return 0;
  if (open_seconds) *open_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  read = 0;
  order(reader->image().frame_count, [&](int32_t k) {
    benchmark::DoNotOptimize(source_get_frame(*reader, k));
    ++read;
  });
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

const Fixture kFixtures[] = {{"mjpeg", 1280, 720}, {"mjpeg", 1920, 1080}, {"mpeg4", 1280, 720},
                             {"mpeg4", 1920, 1080}, {"h264", 1280, 720},  {"h264", 1920, 1080}};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Ours against the library on the same file, run after each other in every iteration so
// that a machine busy with other work slows both alike, and in turn first, so that neither
// side always finds the caches the other left. "ratio" compares the best runs, which on a
// shared machine are the ones least disturbed; "ratio_median" the median runs.
//
// The second argument 1 reads with the codecs' "decompress as YUY2" option on, as the
// program does by default for YUV codecs: the pictures then arrive as YUY2 instead of
// 24-bit RGB.
void BM_SourceInOrder(benchmark::State& state) {
  const bool yuy2 = state.range(1) != 0;
  std::string path;
  if (!open_fixture(state, kFixtures[state.range(0)], path, yuy2 ? " yuy2" : "")) return;
  struct Yuy2Option {
    explicit Yuy2Option(bool on) {
      if (on) set_decompress_yuy2_query([](uint32_t) { return true; });
    }
    ~Yuy2Option() { set_decompress_yuy2_query({}); }
  } option(yuy2);
  std::vector<double> ours, libav;
  double libav_bgr24 = 1e9, open = 1e9;
  int32_t frames = 0;
  bool ours_first = false;
  for (auto _ : state) {
    double t = 0;
    auto read_ours = [&] {
      double opened = 0;
      t = source_read_seconds(path, [](int32_t n, auto read) {
        for (int32_t k = 0; k < n; ++k) read(k);
      }, frames, &opened);
      open = std::min(open, opened);
    };
    if (ours_first) read_ours();
    libav.push_back(libav_read_seconds(path, false));
    if (!ours_first) read_ours();
    ours_first = !ours_first;
    libav_bgr24 = std::min(libav_bgr24, libav_read_seconds(path, true));
    if (t == 0) {
      state.SkipWithError("the file did not open");
      return;
    }
    ours.push_back(t);
    state.SetIterationTime(t);
  }
  const double n = std::max(frames, 1);
  const double best_ours = *std::min_element(ours.begin(), ours.end());
  const double best_libav = *std::min_element(libav.begin(), libav.end());
  state.counters["ms_per_frame"] = best_ours * 1000 / n;
  state.counters["libav_ms_per_frame"] = best_libav * 1000 / n;
  state.counters["libav_bgr24_ms_per_frame"] = libav_bgr24 * 1000 / n;
  state.counters["open_ms"] = open * 1000;
  state.counters["ratio"] = best_ours / best_libav;
  state.counters["ratio_median"] = median(ours) / median(libav);
  state.counters["ratio_bgr24"] = best_ours / libav_bgr24;
  if (const double tool = ffmpeg_tool_seconds(path); tool > 0) state.counters["ffmpeg_tool_ms_per_frame"] = tool * 1000 / n;
}

void BM_SourceEvery7thBackwards(benchmark::State& state) {
  std::string path;
  if (!open_fixture(state, kFixtures[state.range(0)], path)) return;
  double best = 1e9;
  int32_t frames = 0;
  for (auto _ : state) {
    const double t = source_read_seconds(path, [](int32_t n, auto read) {
      for (int32_t k = n - 1; k >= 0; k -= 7) read(k);
    }, frames);
    if (t == 0) {
      state.SkipWithError("the file did not open");
      return;
    }
    best = std::min(best, t);
    state.SetIterationTime(t);
  }
  state.counters["ms_per_frame"] = best * 1000 / std::max(frames, 1);
}

void fixture_arguments(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < 6; ++i) b->Arg(i);
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
}

BENCHMARK(BM_SourceInOrder)->Apply([](benchmark::internal::Benchmark* b) {
  for (int yuy2 : {0, 1})
    for (int i = 0; i < 6; ++i) b->Args({i, yuy2});
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
});
BENCHMARK(BM_SourceEvery7thBackwards)->Apply(fixture_arguments);

}  // namespace
}  // namespace zenfir
