// The catch-all reader against a plain libavformat + libavcodec decode of the same
// H.264 MP4, in one run: reading every frame in order (the ratio is the figure of
// merit: our reader also converts every picture to a bottom-up BGR bitmap), and random
// access backwards in steps of 7 frames, with keyframes as the encoder chose them, in
// one group of pictures, and every 50 frames.
//
// The two decodes alternate within every iteration, so that both see the same load;
// besides the ratio of the totals the ratio of the best and of the median runs are
// reported, and the load average during the benchmark.

#include <benchmark/benchmark.h>

#include <algorithm>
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

// A 4-second clip with film-like noise, made once per run with the ffmpeg tool: H.264
// (whose decoder runs frame threads) or Motion JPEG (whose decoder has
// none). gop 0 leaves keyframes to the encoder (on this noisy picture x264 puts them
// at 0, 25 and 55); otherwise they come exactly every gop frames (1000: one group).
std::string clip(int width, int height, int gop = 0, bool mjpeg = false) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const auto path = std::filesystem::temp_directory_path() /
                    ("zenfir-bench-lavf-" + size + (gop > 0 ? "-k" + std::to_string(gop) : std::string{}) +
                     (mjpeg ? "-mjpeg.mkv" : ".mp4"));
  if (std::filesystem::exists(path)) return path.string();
  const std::string codec = mjpeg ? "-c:v mjpeg -q:v 4 " : "-c:v libx264 -preset veryfast -bf 3 -pix_fmt yuv420p ";
  const std::string part = path.string() + (mjpeg ? ".part.mkv" : ".part.mp4");
  const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=" + size +
                              ":rate=25:duration=4 -vf noise=alls=12:allf=t " + codec +
                              (gop > 0 ? "-g " + std::to_string(gop) + " -sc_threshold 0 " : std::string{}) + "'" + part +
                              "' && mv '" + part + "' '" + path.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return path.string();
}

double load_average() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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
  double seconds = 0;       // open, every read, close
  double open_seconds = 0;  // open and information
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
  const double opened = std::chrono::duration<double>(Clock::now() - start).count();
  const std::size_t stride = (static_cast<std::size_t>(info.video_format->biWidth) * 3 + 3) / 4 * 4;
  std::vector<std::byte> image(stride * static_cast<std::size_t>(info.video_format->biHeight));
  ReaderRun run;
  for (const int k : order(info.frame_count)) {
    if (reader.read_video_capped(handle, k + INPUT_READ_DECODED, image.data(), image.size()) > 0) ++run.frames;
  }
  reader.table.func_close(handle);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.open_seconds = opened;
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

// Arguments: width, height, 1 for Motion JPEG.
void BM_LavfInOrderAgainstPlainDecode(benchmark::State& state) {
  const std::string path = clip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, state.range(2) != 0);
  if (path.empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  std::vector<double> plain, ours, open;
  std::vector<double> load;
  int frames = 0;
  for (auto _ : state) {
    load.push_back(load_average());
    // Which decode goes first alternates, so that neither always finds the caches warm.
    const bool plain_first = plain.size() % 2 == 0;
    ReaderRun run;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == plain_first) {
        const auto start = Clock::now();
        frames = plain_decode(path);
        plain.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      } else {
        run = reader_read(path, in_order);
        ours.push_back(run.seconds);
        open.push_back(run.open_seconds);
      }
    }
    if (run.frames != frames) state.SkipWithError("the reader delivered a different number of frames");
  }
  double plain_total = 0, ours_total = 0;
  for (double t : plain) plain_total += t;
  for (double t : ours) ours_total += t;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["frames"] = frames;
  state.counters["plain_ms"] = plain_total / iterations * 1e3;
  state.counters["reader_ms"] = ours_total / iterations * 1e3;
  state.counters["open_ms"] = median(open) * 1e3;
  state.counters["ratio"] = plain_total > 0 ? ours_total / plain_total : 0;
  state.counters["ratio_best"] = *std::min_element(ours.begin(), ours.end()) / *std::min_element(plain.begin(), plain.end());
  state.counters["ratio_median"] = median(ours) / median(plain);
  state.counters["load"] = median(load);
}
BENCHMARK(BM_LavfInOrderAgainstPlainDecode)
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Reading in order while the caller works on every frame for a while (as the host does
// converting and filtering it): decoding ahead overlaps the two. The ratio is against
// doing one after the other, the plain decode plus the caller's work. Arguments: width,
// height, microseconds of work per frame, 1 for Motion JPEG.
void BM_LavfInOrderWithCallerWork(benchmark::State& state) {
  const std::string path = clip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, state.range(3) != 0);
  if (path.empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  const auto work = std::chrono::microseconds(state.range(2));
  std::vector<double> plain, ours, load;
  int frames = 0;
  for (auto _ : state) {
    load.push_back(load_average());
    const auto start = Clock::now();
    frames = plain_decode(path);
    plain.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    const ReaderRun run = reader_read(path, [&](int n) {
      // The order is consumed lazily through the work: every frame is followed by it.
      struct WorkingOrder {
        int n;
        std::chrono::microseconds work;
        struct It {
          int k;
          std::chrono::microseconds work;
          int operator*() const { return k; }
          It& operator++() {
            const auto until = Clock::now() + work;
            while (Clock::now() < until) {
            }
            ++k;
            return *this;
          }
          bool operator!=(const It& other) const { return k != other.k; }
        };
        It begin() const { return {0, work}; }
        It end() const { return {n, work}; }
      };
      return WorkingOrder{n, work};
    });
    ours.push_back(run.seconds);
  }
  const double serial = median(plain) + frames * std::chrono::duration<double>(work).count();
  state.counters["frames"] = frames;
  state.counters["plain_ms"] = median(plain) * 1e3;
  state.counters["reader_ms"] = median(ours) * 1e3;
  state.counters["ratio_to_serial"] = serial > 0 ? median(ours) / serial : 0;
  state.counters["load"] = median(load);
}
BENCHMARK(BM_LavfInOrderWithCallerWork)
    ->Args({1920, 1080, 4000, 0})
    ->Args({1920, 1080, 4000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Random access backwards; the third argument is the group length (0: the encoder's
// choice, 1000: one group).
void BM_LavfRandomAccessBackwards(benchmark::State& state) {
  const std::string path =
      clip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  if (path.empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  double seconds = 0;
  int frames = 0;
  std::vector<double> load;
  for (auto _ : state) {
    load.push_back(load_average());
    const ReaderRun run = reader_read(path, backwards_by_7);
    seconds += run.seconds;
    frames = run.frames;
  }
  state.counters["frames"] = frames;
  state.counters["ms_per_frame"] = frames > 0 ? seconds / static_cast<double>(state.iterations()) / frames * 1e3 : 0;
  state.counters["load"] = median(load);
}
BENCHMARK(BM_LavfRandomAccessBackwards)
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1000})
    ->Args({1280, 720, 50})
    ->Args({1920, 1080, 50})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
