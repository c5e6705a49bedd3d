// The catch-all reader against a plain libavformat + libavcodec decode of the same
// H.264 MP4, in one run: reading every frame in order (the ratio is the figure of
// merit: our reader also converts every picture to a bottom-up BGR bitmap), and random
// access backwards in steps of 7 frames.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "input/lavf_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// A 4-second H.264 clip with film-like noise, made once per run with the ffmpeg tool.
std::string clip(int width, int height) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("zenfir-bench-lavf-" + std::to_string(width) + "x" + std::to_string(height) + ".mp4");
  if (std::filesystem::exists(path)) return path.string();
  const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                              std::to_string(height) +
                              ":rate=25:duration=4 -vf noise=alls=12:allf=t -c:v libx264 -preset veryfast -bf 3 "
                              "-pix_fmt yuv420p '" +
                              path.string() + ".part.mp4' && mv '" + path.string() + ".part.mp4' '" + path.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return path.string();
}

// What the ffmpeg tool does to decode a file: demux, decode with automatic threading.
int plain_decode(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return 0;
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
  decoder->thread_count = 0;
  avcodec_open2(decoder, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int frames = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      ++frames;
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) {
      avcodec_send_packet(decoder, packet);
      drain();
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(decoder, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return frames;
}

struct ReaderRun {
  int frames = 0;
  double seconds = 0;
};

// Opens through the reader's table and reads the given frames as decoded bitmaps.
template <typename Order>
ReaderRun reader_read(const std::string& path, Order order) {
  const zenfir::BuiltinReader& reader = zenfir::lavf_file_reader();
  const auto start = Clock::now();
  void* handle = reader.table.func_open(path.c_str());
  if (!handle) return {};
  INPUT_FILE_INFO info{};
  reader.table.func_info_get(handle, &info);
  const std::size_t stride = (static_cast<std::size_t>(info.video_format->biWidth) * 3 + 3) / 4 * 4;
  std::vector<std::byte> image(stride * static_cast<std::size_t>(info.video_format->biHeight));
  ReaderRun run;
  for (const int k : order(info.frame_count)) {
    if (reader.read_video_capped(handle, k + INPUT_READ_DECODED, image.data(), image.size()) > 0) ++run.frames;
  }
  reader.table.func_close(handle);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return run;
}

std::vector<int> in_order(int n) {
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) order[static_cast<std::size_t>(k)] = k;
  return order;
}

std::vector<int> backwards_by_7(int n) {
  std::vector<int> order;
  for (int k = n - 1; k >= 0; k -= 7) order.push_back(k);
  return order;
}

void BM_LavfInOrderAgainstPlainDecode(benchmark::State& state) {
  const std::string path = clip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (path.empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  double plain = 0, ours = 0;
  int frames = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    frames = plain_decode(path);
    plain += std::chrono::duration<double>(Clock::now() - start).count();
    const ReaderRun run = reader_read(path, in_order);
    ours += run.seconds;
    if (run.frames != frames) state.SkipWithError("the reader delivered a different number of frames");
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["frames"] = frames;
  state.counters["plain_ms"] = plain / iterations * 1e3;
  state.counters["reader_ms"] = ours / iterations * 1e3;
  state.counters["ratio"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_LavfInOrderAgainstPlainDecode)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LavfRandomAccessBackwards(benchmark::State& state) {
  const std::string path = clip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (path.empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  double seconds = 0;
  int frames = 0;
  for (auto _ : state) {
    const ReaderRun run = reader_read(path, backwards_by_7);
    seconds += run.seconds;
    frames = run.frames;
  }
  state.counters["frames"] = frames;
  state.counters["ms_per_frame"] = frames > 0 ? seconds / static_cast<double>(state.iterations()) / frames * 1e3 : 0;
}
BENCHMARK(BM_LavfRandomAccessBackwards)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
