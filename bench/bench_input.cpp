// Reading AVI files through the AVI reader and the source reader, against libavformat +
// libavcodec decoding the same file on their own with their default threading (what
// the ffmpeg tool does for "-f null"). Fixtures are made with the ffmpeg tool when the
// benchmark starts, in /dev/shm when it exists so that the disk plays no part.
//
// Counters: "ratio" = our time / the libav time for the same file (target ≤ 1.1 for
// reading in order); "ms_per_frame" for both orders.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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

// Seconds for libavformat + libavcodec to decode every frame of the file.
double libav_decode_seconds(const std::string& path) {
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
  int frames = 0;
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0)
      while (avcodec_receive_frame(context, frame) >= 0) ++frames;
    av_packet_unref(packet);
  }
  avcodec_send_packet(context, nullptr);
  while (avcodec_receive_frame(context, frame) >= 0) ++frames;
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  benchmark::DoNotOptimize(frames);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double libav_baseline(const std::string& path) {
  static std::map<std::string, double> cache;
  auto it = cache.find(path);
  if (it != cache.end()) return it->second;
  double best = 1e9;
  for (int i = 0; i < 3; ++i) best = std::min(best, libav_decode_seconds(path));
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

template <typename Order>
void read_through_source(benchmark::State& state, const Fixture& f, Order order, bool compare) {
  state.SetLabel(std::string(f.codec) + " " + std::to_string(f.width) + "x" + std::to_string(f.height));
  const std::string path = fixture_path(f);
  if (path.empty()) {
    state.SkipWithError("ffmpeg could not make the fixture");
    return;
  }
  const double baseline = compare ? libav_baseline(path) : 0;
  double total = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    OwnedSourceReader reader(&bench_table());
    if (source_open(*reader, path, 0) != 1) {
      state.SkipWithError("the file did not open");
      return;
    }
    const int32_t n = reader->image().frame_count;
    int32_t read = 0;
    order(n, [&](int32_t k) {
      benchmark::DoNotOptimize(source_get_frame(*reader, k));
      ++read;
    });
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    frames += read;
  }
  state.counters["ms_per_frame"] = total * 1000 / static_cast<double>(std::max<int64_t>(frames, 1));
  if (compare) {
    state.counters["libav_ms_per_frame"] = baseline * 1000 / kFrames;
    state.counters["ratio"] = total / static_cast<double>(state.iterations()) / baseline;
  }
}

const Fixture kFixtures[] = {{"mjpeg", 1280, 720}, {"mjpeg", 1920, 1080}, {"mpeg4", 1280, 720},
                             {"mpeg4", 1920, 1080}, {"h264", 1280, 720},  {"h264", 1920, 1080}};

void BM_SourceInOrder(benchmark::State& state) {
  read_through_source(state, kFixtures[state.range(0)], [](int32_t n, auto read) {
    for (int32_t k = 0; k < n; ++k) read(k);
  }, true);
}

void BM_SourceEvery7thBackwards(benchmark::State& state) {
  read_through_source(state, kFixtures[state.range(0)], [](int32_t n, auto read) {
    for (int32_t k = n - 1; k >= 0; k -= 7) read(k);
  }, false);
}

void fixture_arguments(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < 6; ++i) b->Arg(i);
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
}

BENCHMARK(BM_SourceInOrder)->Apply(fixture_arguments);
BENCHMARK(BM_SourceEvery7thBackwards)->Apply(fixture_arguments);

}  // namespace
}  // namespace zenfir
