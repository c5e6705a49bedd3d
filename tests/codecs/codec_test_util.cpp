/*
 * Makes synthetic moving pictures, lays them out as the encoder's input, runs a VideoEncoder over
 * them and checks the result with outside tools. The usual path goes from make_picture through a
 * layout function to run_encoder, whose packets write_test_avi puts into an AVI file for ffprobe
 * and ffmpeg to read back. The settings record ties the steps together: starting the encoder fills
 * in its output format, and write_test_avi needs that format, so both must get the same record.
 * Failures come back as return values, and the calling test has to check them.
 */
#include "codecs/codec_test_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "edit/video_compressor_image.h"
#include "support/run_tool.h"

namespace zenfir::test {

std::vector<uint8_t> make_picture(int width, int height, int t) {
  std::vector<uint8_t> p(static_cast<std::size_t>(width) * height * 3);
  // The square moves 7 pixels right and 3 down per step of t and wraps. At 320 x 240 and t = 40 it
  // stands at 280 % 256 = 24 and 120 % 192 = 120. The picture must be wider than 64 and higher
  // than 48, or the modulo has no valid divisor.
  const int sx = (t * 7) % (width - 64), sy = (t * 3) % (height - 48);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &p[(static_cast<std::size_t>(y) * width + x) * 3];
      const bool square = x >= sx && x < sx + 64 && y >= sy && y < sy + 48;
      px[0] = static_cast<uint8_t>(square ? 40 : (x + t) & 0xFF);         // blue
      px[1] = static_cast<uint8_t>(square ? 220 : (y * 255 / height));   // green
      px[2] = static_cast<uint8_t>(square ? 90 : ((x + y) / 3 + 2 * t) & 0xFF);  // red
    }
  return p;
}

// Turns the tightly packed top-down picture into bottom-up rows padded to 4 bytes. For a width of
// 321 each row takes 964 bytes, and the last one is padding that stays 0.
std::vector<std::byte> picture_to_dib(std::span<const uint8_t> p, int width, int height) {
  const int stride = (width * 3 + 3) / 4 * 4;
  std::vector<std::byte> dib(static_cast<std::size_t>(stride) * height);
  for (int y = 0; y < height; ++y)
    std::memcpy(&dib[static_cast<std::size_t>(height - 1 - y) * stride], &p[static_cast<std::size_t>(y) * width * 3], width * 3);
  return dib;
}

// The width must be even: pixels are taken in pairs, and in an odd row the second one would come
// from beyond the row's end. Rows stay top first and have no padding.
std::vector<std::byte> picture_to_yuy2(std::span<const uint8_t> p, int width, int height) {
  std::vector<std::byte> out(static_cast<std::size_t>(width) * height * 2);
  auto clamp8 = [](double v) { return static_cast<std::byte>(std::clamp(static_cast<int>(std::lround(v)), 0, 255)); };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; x += 2) {
      double ys[2], cb = 0, cr = 0;
      for (int k = 0; k < 2; ++k) {
        const uint8_t* px = &p[(static_cast<std::size_t>(y) * width + x + k) * 3];
        const double b = px[0], g = px[1], r = px[2];
        // BT.601 with limited range: black gives 16, and white gives 16 + 65.481 + 128.553 +
        // 24.966 = 235.
        ys[k] = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
        cb += 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
        cr += 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
      }
      std::byte* o = &out[(static_cast<std::size_t>(y) * width + x) * 2];
      o[0] = clamp8(ys[0]);
      // cb and cr hold the sum over both pixels, so halving them gives the chroma that the pair
      // shares.
      o[1] = clamp8(cb / 2);
      o[2] = clamp8(ys[1]);
      o[3] = clamp8(cr / 2);
    }
  return out;
}

BITMAPINFOHEADER rgb_header(int width, int height) {
  // Zeroing the header leaves biCompression at 0, which means plain RGB. The positive height
  // matches the bottom-up rows of picture_to_dib.
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biSizeImage = static_cast<uint32_t>((width * 3 + 3) / 4 * 4 * height);
  return h;
}

BITMAPINFOHEADER yuy2_header(int width, int height) {
  BITMAPINFOHEADER h = rgb_header(width, height);
  h.biBitCount = 16;
  // The first character goes into the lowest byte, as a FOURCC is stored.
  h.biCompression = static_cast<uint32_t>('Y') | 'U' << 8 | 'Y' << 16 | '2' << 24;
  h.biSizeImage = static_cast<uint32_t>(width * 2 * height);
  return h;
}

EncodeRun run_encoder(VideoEncoder& encoder, const BITMAPINFOHEADER& input, std::span<const std::vector<std::byte>> frames,
                      VideoCompressorImage& settings, uint32_t rate, uint32_t scale) {
  EncodeRun run;
  // Each early return leaves ok false, so packets gathered up to then may be present in a failed
  // run.
  if (!encoder.start(input, rate, scale, settings)) return run;
  std::vector<std::byte> out;
  bool key = false;
  for (const auto& frame : frames) {
    if (!encoder.encode(frame, out, key)) return run;
    // Together with the count of empty outputs this shows the encoder's delay: an encoder that
    // reorders or looks ahead takes frames and returns nothing at first.
    run.most_held = std::max(run.most_held, encoder.held_frames());
    if (out.empty()) ++run.empty_during_encode;
    else run.frames.push_back({out, key});
  }
  while (encoder.flush(out, key)) run.frames.push_back({out, key});
  // After flushing, no frame may be left inside. The count is taken before end() closes the
  // encoder.
  run.ok = encoder.held_frames() == 0;
  encoder.end();
  return run;
}

bool write_test_avi(const std::filesystem::path& path, const VideoCompressorImage& settings, uint32_t rate,
                    uint32_t scale, std::span<const EncodedFrame> frames, std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return false;
  };
  // The format is a BITMAPINFOHEADER, followed by the codec's extra data if it has any. A smaller
  // size means that no encoder was started with this record.
  if (settings.output_format_size < sizeof(BITMAPINFOHEADER)) return fail("no output format");
  BITMAPINFOHEADER h;
  std::memcpy(&h, settings.output_format, sizeof h);
  AVFormatContext* fmt = nullptr;
  if (avformat_alloc_output_context2(&fmt, nullptr, "avi", path.c_str()) < 0) return fail("no avi muxer");
  AVStream* st = avformat_new_stream(fmt, nullptr);
  // av_codec_get_id expects a list of tag tables that ends with a null pointer.
  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_id = av_codec_get_id(tags, h.biCompression);
  st->codecpar->codec_tag = h.biCompression;
  st->codecpar->width = h.biWidth;
  st->codecpar->height = h.biHeight;
  st->codecpar->bits_per_coded_sample = h.biBitCount;
  const std::size_t extra = settings.output_format_size - sizeof h;
  if (extra > 0) {
    // libavformat frees this block along with the stream, so it has to come from the av_malloc
    // family, and the zeroed padding is required by the FFmpeg API.
    st->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(st->codecpar->extradata, settings.output_format + sizeof h, extra);
    st->codecpar->extradata_size = static_cast<int>(extra);
  }
  // One tick lasts one frame: rate 30 and scale 1 give 1/30 second. The frame rate below is the
  // inverse.
  st->time_base = AVRational{static_cast<int>(scale), static_cast<int>(rate)};
  st->avg_frame_rate = AVRational{static_cast<int>(rate), static_cast<int>(scale)};
  bool ok = avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;
  for (std::size_t i = 0; ok && i < frames.size(); ++i) {
    AVPacket* pkt = av_packet_alloc();
    av_new_packet(pkt, static_cast<int>(frames[i].data.size()));
    std::memcpy(pkt->data, frames[i].data.data(), frames[i].data.size());
    pkt->stream_index = 0;
    pkt->pts = pkt->dts = static_cast<int64_t>(i);
    pkt->duration = 1;
    pkt->time_base = st->time_base;
    // Writing the header may change the stream's time base, so the frame numbers are converted
    // from the requested base to the one now in force.
    av_packet_rescale_ts(pkt, AVRational{static_cast<int>(scale), static_cast<int>(rate)}, st->time_base);
    if (frames[i].key) pkt->flags |= AV_PKT_FLAG_KEY;
    ok = av_interleaved_write_frame(fmt, pkt) >= 0;
    av_packet_free(&pkt);
  }
  // The trailer is only written if the header and all packets went through; the clean-up below
  // runs in either case.
  if (ok) ok = av_write_trailer(fmt) >= 0;
  if (fmt->pb) avio_closep(&fmt->pb);
  avformat_free_context(fmt);
  return ok || fail("muxing failed");
}

std::string probe_codec_tag(const std::filesystem::path& path) {
  const ToolResult r = run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "stream=codec_tag_string", "-of", "default=nw=1:nk=1", path.string()});
  // The tool ends its output with a line break, which would spoil a comparison with the bare tag.
  std::string tag = r.out;
  while (!tag.empty() && (tag.back() == '\n' || tag.back() == '\r')) tag.pop_back();
  return tag;
}

std::vector<bool> probe_key_flags(const std::filesystem::path& path) {
  const ToolResult r = run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags",
                                 "-of", "csv=p=0", path.string()});
  std::vector<bool> keys;
  std::istringstream in(r.out);
  // One line per packet, so the index in the result is the packet's position in the file. A K
  // among the flags marks a key frame.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) keys.push_back(line.find('K') != std::string::npos);
  return keys;
}

std::vector<uint8_t> decode_all(const std::filesystem::path& path, const std::string& pix_fmt, std::string* error) {
  const std::filesystem::path raw = path.string() + ".raw";
  const ToolResult r = run_tool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", path.string(), "-f", "rawvideo",
                                 "-pix_fmt", pix_fmt, raw.string()});
  // At log level "error" ffmpeg prints nothing for a good file, so any text counts as a failure
  // even when the exit code is 0.
  if (r.exit_code != 0 || !r.err.empty()) {
    if (error) *error = "ffmpeg: " + r.err;
    return {};
  }
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(raw.c_str(), "rb")) {
    uint8_t buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

double psnr(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  // Only the common length is compared, so callers have to check the sizes themselves.
  const std::size_t n = std::min(a.size(), b.size());
  double se = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    se += d * d;
  }
  // Equal data would divide by zero, so 99 stands for identical; two empty inputs give it too. If
  // every byte is off by 1, the result is 10 * log10(65025), about 48.1 dB.
  if (se == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * n / se);
}

// The largest error of a single byte, which catches one bad pixel that an average such as psnr
// would hide. A result of 0 over equal sizes means lossless.
int max_difference(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  int m = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

}  // namespace zenfir::test
