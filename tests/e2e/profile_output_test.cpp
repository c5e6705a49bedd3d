// Choices written into the current profile's ".cfg" by hand, as a user would copy one from
// another machine, steer a command-line output: the frame-rate change and the deinterlace
// mode are menu choices that live only in the profile.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/required_tools.h"
#include "support/run_tool.h"
#include "tests/e2e/e2e_support.h"

namespace zenfir::e2e {
namespace {

// Builds binary filter profiles byte by byte, lets the program write a clip under them, and checks
// the result's frame count, rate, size or exact bytes. The record builders lay out one filter's
// settings, and write_profile and write_filter_profile put them behind the file header in the home
// folder, which has to happen before the run. The last test repeats the colour conversion, the
// filter and the conversion back in integer code and compares each output byte. The order of
// shifts and saturations in that code matters, because it can change the last bit.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One record of a filter configuration file: flags 0, chain position -1 (the default), no
// tracks, the checks, and optionally the extra block.
std::string record(const std::string& key, const std::vector<std::uint32_t>& checks, const std::string* extra) {
  // The sizes of the items come before the items themselves, so the items are gathered here and
  // joined on last. Six checks make 4 + 4 + 24 = 32 bytes, announced as sizes 4, 4, 0 and 24.
  std::string items;
  put_u32(items, 0);
  put_u32(items, 0xFFFFFFFFu);
  for (std::uint32_t c : checks) put_u32(items, c);
  if (extra) items += *extra;
  std::string body = key + '\0';
  put_u32(body, extra ? 5 : 4);
  put_u32(body, 4);
  put_u32(body, 4);
  put_u32(body, 0);
  put_u32(body, static_cast<std::uint32_t>(checks.size() * 4));
  if (extra) put_u32(body, static_cast<std::uint32_t>(extra->size()));
  body += items;
  std::string out;
  // The length counts its own four bytes as well as the body.
  put_u32(out, static_cast<std::uint32_t>(body.size() + 4));
  return out + body;
}

// A filter switched on with these tracks and checks.
std::string active_record(const std::string& key, const std::vector<std::int32_t>& tracks,
                          const std::vector<std::int32_t>& checks) {
  std::string body = key + '\0';
  put_u32(body, 4);
  put_u32(body, 4);
  put_u32(body, 4);
  // The items follow in the order of these sizes. Tracks {0, 0, -16, 0} with two checks give 4, 4,
  // 16 and 8, and -16 is stored as F0 FF FF FF.
  put_u32(body, static_cast<std::uint32_t>(tracks.size() * 4));
  put_u32(body, static_cast<std::uint32_t>(checks.size() * 4));
  put_u32(body, 1);            // FF_ACTIVE
  put_u32(body, 0xFFFFFFFFu);  // the default chain position
  for (std::int32_t t : tracks) put_u32(body, static_cast<std::uint32_t>(t));
  for (std::int32_t c : checks) put_u32(body, static_cast<std::uint32_t>(c));
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(body.size() + 4));
  return out + body;
}

void write_filter_profile(const std::filesystem::path& home, const std::string& record_bytes) {
  // The count of 35 leaves out the literal's closing zero, which is then added by hand: the first
  // record starts at byte 36.
  std::string file("Zenfir FilterConfigFile version 0.1", 35);
  file += '\0';
  file += record_bytes;
  test::write_file((home / "デフォルト.cfg").string(), file);
}

// The default profile with deinterlace mode `mode` (0 "なし" .. 5 "自動") and frame-rate
// change item `rate` (0 "なし", 1 "24fps <- 30fps (4/5)", ...).
void write_profile(const std::filesystem::path& home, int mode, const std::string& mode_name, int rate) {
  std::string file("Zenfir FilterConfigFile version 0.1", 35);
  file += '\0';
  // One check of six is set, as in a radio group: mode 4 gives 0 0 0 0 1 0. Both arguments are
  // used as indices without a check and have to lie in 0 to 5.
  std::vector<std::uint32_t> modes(6, 0), rates(6, 0);
  modes[static_cast<std::size_t>(mode)] = 1;
  rates[static_cast<std::size_t>(rate)] = 1;
  // The mode is stored by name too, padded with zeros to 256 bytes; the name has to fit, since the
  // copy does not check its length.
  std::string name_block(256, '\0');
  std::memcpy(name_block.data(), mode_name.data(), mode_name.size());
  file += record("インターレースの解除", modes, &name_block);
  file += record("フレームレートの変更", rates, nullptr);
  test::write_file((home / "デフォルト.cfg").string(), file);
}

std::string frame_rate(const std::string& path) {
  const auto r = test::run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "stream=r_frame_rate", "-of", "default=noprint_wrappers=1:nokey=1", path});
  // ffprobe ends the value with a line break, which would spoil the comparison with "24/1".
  std::string text = r.out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class ProfileOutput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe", "timeout"})); }
  test::TempDir home_;
  test::TempDir out_;
};

TEST_F(ProfileOutput, TheFrameRateChangeOfTheProfileIsWritten) {
  const std::string& source = ffmpeg_fixture(
      "rate30.avi", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30", "-frames:v", "30", "-c:v", "ffv1", "-pix_fmt",
                     "bgr0"});
  ASSERT_FALSE(source.empty());
  write_profile(home_.path(), 0, "なし", 1);
  write_codec_options(home_.path(), 4);
  const std::string output = out_.file("out.avi");
  const auto run = run_zenfir(home_.path(), {source, "-o", output});
  ASSERT_TRUE(ended_normally(run)) << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(probe_video(output).frames, 24);
  EXPECT_EQ(frame_rate(output), "24/1");
}

// A 24 fps clip telecined 2:3 to 30 fps comes back as its own 24 fps pictures with "自動24fps"
// and "24fps <- 30fps (4/5)".
TEST_F(ProfileOutput, ATelecinedClipGivesBackItsPictures) {
  constexpr int kFrames = 40, kWidth = 160, kHeight = 120;
  const std::string& film = ffmpeg_fixture(
      "film24.avi", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=24", "-frames:v", std::to_string(kFrames),
                     "-c:v", "ffv1", "-pix_fmt", "bgr0"});
  ASSERT_FALSE(film.empty());
  const std::string& telecined =
      ffmpeg_fixture("telecined30.avi", {"-i", film, "-vf", "telecine=first_field=top:pattern=23", "-c:v", "ffv1",
                                         "-pix_fmt", "bgr0"});
  ASSERT_FALSE(telecined.empty());
  // The 2:3 pattern spreads four film frames over five: 40 become 50. Checking it here tells a bad
  // fixture from a fault of the program.
  ASSERT_EQ(probe_video(telecined).frames, kFrames * 5 / 4);
  write_profile(home_.path(), 4, "自動24fps", 1);
  write_codec_options(home_.path(), 4);
  const std::string output = out_.file("out.avi");
  const auto run = run_zenfir(home_.path(), {telecined, "-o", output});
  ASSERT_TRUE(ended_normally(run)) << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(frame_rate(output), "24/1");

  const std::string original = decode_bgr24(film);
  const std::string written = decode_bgr24(output);
  const std::size_t frame_bytes = static_cast<std::size_t>(kWidth) * kHeight * 3;
  ASSERT_EQ(original.size(), frame_bytes * kFrames);
  ASSERT_EQ(written.size(), frame_bytes * kFrames) << "frames written: " << written.size() / frame_bytes;
  // Every written picture is one of the film's, in order, each once.
  int matched = 0;
  for (int i = 0; i < kFrames; ++i) {
    const std::string picture = written.substr(static_cast<std::size_t>(i) * frame_bytes, frame_bytes);
    if (picture == original.substr(static_cast<std::size_t>(i) * frame_bytes, frame_bytes)) ++matched;
  }
  EXPECT_EQ(matched, kFrames);
}

// "縁塗りつぶし" switched on in the profile with a band of 16 added on the left: the output is
// 16 pixels wider, black there, and the picture itself is untouched.
TEST_F(ProfileOutput, ABorderFillOfTheProfileWidensTheOutput) {
  const std::string& source = ffmpeg_fixture(
      "border_source.avi", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "5", "-c:v", "ffv1",
                            "-pix_fmt", "bgr0"});
  ASSERT_FALSE(source.empty());
  // The third track is the left side, and a negative value adds pixels: 64 + 16 = 80 columns.
  write_filter_profile(home_.path(), active_record("縁塗りつぶし", {0, 0, -16, 0}, {0, 0}));
  write_codec_options(home_.path(), 4);
  const std::string output = out_.file("out.avi");
  const auto run = run_zenfir(home_.path(), {source, "-o", output});
  ASSERT_TRUE(ended_normally(run)) << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(probe_video(output).width, 80);
  const std::string in = decode_bgr24(source), out = decode_bgr24(output);
  ASSERT_EQ(out.size(), in.size() * 80 / 64);
  // Runs through the rows of all five frames at once. In bytes, an output row is 80 * 3 = 240: 16
  // * 3 = 48 of band, then the 64 * 3 = 192 of the source row.
  for (std::size_t row = 0; row < 5u * 48u; ++row) {
    const std::string band = out.substr(row * 240, 48);
    EXPECT_EQ(band, std::string(48, '\0')) << "row " << row;
    EXPECT_EQ(out.substr(row * 240 + 48, 192), in.substr(row * 192, 192)) << "row " << row;
  }
}

// "ノイズ除去(時間軸)フィルタ" switched on in the profile, through the chain's frame cache: a still
// scene passes unchanged, every frame, the first and the last too.
TEST_F(ProfileOutput, TheTemporalNoiseFilterPassesAStillScene) {
  // trim keeps the first picture and loop repeats it nine times, which makes ten identical frames.
  const std::string& source = ffmpeg_fixture(
      "still_source.avi", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-vf",
                           "trim=end_frame=1,loop=loop=9:size=1", "-c:v", "ffv1", "-pix_fmt", "bgr0"});
  ASSERT_FALSE(source.empty());
  write_filter_profile(home_.path(), active_record("ノイズ除去(時間軸)フィルタ", {256, 3, 36}, {}));
  write_codec_options(home_.path(), 4);
  const std::string output = out_.file("out.avi");
  const auto run = run_zenfir(home_.path(), {source, "-o", output});
  ASSERT_TRUE(ended_normally(run)) << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(probe_video(output).frames, 10);
  EXPECT_TRUE(decode_bgr24(output) == decode_bgr24(source));
}

// --- pixel filters of a profile against the arithmetic written out here ---

int s16(int v) { return std::clamp(v, -32768, 32767); }
// The upper half of a 32-bit product, rounded down also below zero: mh(-1, 1) is -1. A factor of
// 16384 therefore means a quarter.
int mh(int a, int b) { return (a * b) >> 16; }
// Takes both operands as unsigned 16-bit values and stops at zero: subu(5, 9) is 0, while subu(-1,
// 1) is 65534.
int subu(int a, int b) { return std::max((a & 0xFFFF) - (b & 0xFFFF), 0); }

// One YC48 component of a picture, neighbours beyond the edges taking the edge sample.
struct Plane {
  int w = 0, h = 0;
  std::vector<int> v;
  int at(int x, int y) const { return v[static_cast<std::size_t>(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))]; }
};

// The neighbours row by row from the top: 8 for range 1, 20 for range 2, whose four corners are
// left out, and none for another range. unsharp_sample sums them in consecutive groups, so their
// order affects its rounding.
std::vector<std::pair<int, int>> square(int range) {
  std::vector<std::pair<int, int>> n;
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) {
      const int ax = std::abs(dx), ay = std::abs(dy);
      if ((dx || dy) && ((range == 1 && ax <= 1 && ay <= 1) || (range == 2 && ax <= 2 && ay <= 2 && !(ax == 2 && ay == 2))))
        n.emplace_back(dx, dy);
    }
  return n;
}

// Moves the sample towards its neighbours by the sum of their limited differences. K spreads that
// sum over the neighbours and the sample itself: S = 256 and 20 neighbours give 65536 / 21 = 3120,
// so mh(acc, K) is about acc / 21.
int noise_sample(const Plane& p, int x, int y, int S, int R, int T) {
  const auto n = square(R);
  const int K = S * 256 / (static_cast<int>(n.size()) + 1), t = 4 * T, q = p.at(x, y);
  int acc = 0;
  for (auto [dx, dy] : n) {
    const int d = s16(p.at(x + dx, y + dy) - q), sg = d < 0 ? -1 : 0, a = d ^ sg;
    // Differences up to t count in full, then fade, and are dropped from 2 * t on. With t = 96, 50
    // stays 50, 120 becomes 120 - 48 = 72 and 200 becomes 0.
    acc = s16(acc + (subu(a, s16(2 * subu(a, t))) ^ sg));
  }
  return s16(q + mh(acc, K));
}

// Finds the neighbours' mean m and moves the sample towards it, or away from it when sharpening,
// by the part of the difference between two limits.
int unsharp_sample(const Plane& p, int x, int y, bool sharpen, int S, int R, int L, int U) {
  const auto n = square(R);
  const int N = static_cast<int>(n.size()), K = S * 64 * N / (N + 1), tl = 4 * L, tu = 4 * U, q = p.at(x, y);
  int m = 0;
  // Each group is shifted before it is added, so low bits are lost per group. Range 1 has two
  // groups of four shifted by 3, which already gives the mean; range 2 has four groups of five
  // shifted by 2, a quarter of the sum.
  const int group = R == 1 ? 4 : 5, shift = R == 1 ? 3 : 2;
  for (int g = 0; g < N / group; ++g) {
    int sum = 0;
    for (int j = 0; j < group; ++j) sum = s16(sum + p.at(x + n[g * group + j].first, y + n[g * group + j].second));
    m = s16(m + (sum >> shift));
  }
  // 13107 / 65536 is about a fifth, which turns a quarter of the 20 samples' sum into their mean.
  if (R == 2) m = mh(m, 13107);
  const int d = s16(m - q), sg = d < 0 ? -1 : 0, a = d ^ sg;
  // Amounts to min(a, tu) - tl, not below zero, as long as tl <= tu. With tl = 80 and tu = 2400,
  // 50 gives 0, 500 gives 420 and 3000 gives 2320.
  const int b = subu(std::min(a + 65535 - tu, 65535), 65535 - tu + tl);
  // The cast wraps instead of saturating; a U of 1024 keeps b at 4096 or less, and four times that
  // still fits. For S = 256 and range 1, K = 14563 makes the step 4 * 14563 / 65536, about 8/9 of
  // b.
  const int r = static_cast<std::int16_t>(static_cast<std::uint16_t>((b ^ sg) << 2));
  return sharpen ? s16(q - mh(r, K)) : s16(q + mh(r, K));
}

// "拡張色調補正" on one pixel (y, cb, cr) with tracks t and checks ch.
struct ExtColorCorrection {
  // apply() reads t[0] to t[14], ch[1] and ch[2]. The tracks are offset and gain for Y, Cb and Cr,
  // then offset, gain and gamma for R, G and B.
  std::vector<std::int32_t> t, ch;
  static int times4(int v) { return s16(2 * s16(2 * v)); }
  // 16384 leaves a value as it was before times4, and a gain track adds 64 a step; the cap keeps
  // the factor within 16 bits.
  static int gain(int v) { return std::min(16384 + v, 32767); }
  std::array<int, 3> apply(std::array<int, 3> ycc) const {
    int oy = 16 * t[0], ocb = 16 * t[2], ocr = 16 * t[4];
    int gy = 64 * t[1], gcb = 64 * t[3], gcr = 64 * t[5];
    // The first branch wins when both checks are set. It lifts the Y gain to 19077 / 16384, about
    // 1.164, and the second lowers it to 14071 / 16384, about 0.859, each on top of the tracks.
    if (ch[1]) {
      oy = 16 * t[0] - 298, gy += 2693, gcb += 2267, gcr += 2267;
    } else if (ch[2]) {
      oy = 16 * (t[0] + 16), gy -= 2313, gcb -= 1992, gcr -= 1992;
    }
    const int o[3] = {oy, ocb, ocr}, g[3] = {gy, gcb, gcr};
    std::array<int, 3> v;
    // With Y offset 4, Y gain 10 and ch[1] set, the offset is -234 and the factor 19717: Y = 2000
    // gives 2406 - 234 = 2172.
    for (int c = 0; c < 3; ++c) v[c] = s16(mh(times4(ycc[c]), gain(g[c])) + o[c]);
    const bool rgb = std::any_of(t.begin() + 6, t.end(), [](int x) { return x != 0; });
    if (!rgb) {
      const bool any = std::any_of(o, o + 3, [](int x) { return x != 0; }) || std::any_of(g, g + 3, [](int x) { return x != 0; });
      return any ? v : ycc;
    }
    const int y4 = times4(v[0]), b4 = times4(v[1]), r4 = times4(v[2]);
    const int base = s16(mh(y4, 16320) + 3);
    int bgr[3] = {s16(s16(base + mh(b4, 28919)) + mh(r4, 0)), s16(s16(base + mh(b4, -5616)) + mh(r4, -11655)),
                  s16(s16(base + mh(b4, 0)) + mh(r4, 22881))};
    const int first[3] = {12, 9, 6};  // B, G, R tracks: offset, gain, gamma
    for (int k = 0; k < 3; ++k) {
      const int x1 = s16(mh(times4(bgr[k]), gain(64 * t[first[k] + 1])) + 16 * t[first[k]]);
      // A parabola for gamma, strongest at 2048 and next to nothing at 0 and 4096; the clamp keeps
      // it flat outside. At x1 = 2048, q ends as -16384, and a gamma track of 60 adds 16384 * 960
      // / 65536 = 240.
      int q = std::clamp(16 * s16(x1 - 2048), -32768, 32767);
      q = s16(mh(q, q) - 16384);
      bgr[k] = s16(x1 + mh(q, -16 * t[first[k] + 2]));
    }
    const int b = times4(bgr[0]), gg = times4(bgr[1]), r = times4(bgr[2]);
    // The Cb and Cr coefficients each add up to zero, so equal B, G and R leave almost no colour.
    // The Y ones add up to 16448, which makes up for the 16320 in base.
    return {s16(s16(s16(-3 + mh(b, 1875)) + mh(gg, 9655)) + mh(r, 4918)),
            s16(s16(s16(1 + mh(b, 8224)) + mh(gg, -5449)) + mh(r, -2775)),
            s16(s16(s16(1 + mh(b, -1337)) + mh(gg, -6887)) + mh(r, 8224))};
  }
};

using PixelSample = std::function<int(const Plane (&)[3], int c, int x, int y)>;

PixelSample ext_color_correction(std::vector<std::int32_t> tracks, std::vector<std::int32_t> checks) {
  return [e = ExtColorCorrection{std::move(tracks), std::move(checks)}](const Plane (&p)[3], int c, int x, int y) {
    return e.apply({p[0].at(x, y), p[1].at(x, y), p[2].at(x, y)})[static_cast<std::size_t>(c)];
  };
}

struct ProfileFilterCase {
  const char* key;
  std::vector<std::int32_t> tracks;
  // The result for component c (0 y, 1 cb, 2 cr) at (x, y), from the component's plane or,
  // for filters that mix the components, from all three.
  std::function<int(const Plane&, int c, int x, int y)> sample;
  // Left empty, the checks are written with a size of 0. Each case sets either sample or pixel,
  // and the comparison takes pixel when it is there.
  std::vector<std::int32_t> checks = {};
  PixelSample pixel = {};
};

// A YUY2 file through a profile's filter to a lossless YUY2 codec: every byte equals the
// YUY2 -> YC48 conversion, the filter's arithmetic and the conversion back, written out here.
TEST_F(ProfileOutput, PixelFiltersOfTheProfileDoTheirArithmetic) {
  constexpr int kW = 48, kH = 32, kN = 2;
  std::string yuy2(static_cast<std::size_t>(kW) * kH * 2 * kN, '\0');
  // A fixed seed, and the generator's raw numbers instead of a distribution, give the same picture
  // with each standard library.
  std::mt19937 rng(21);
  for (std::size_t i = 0; i < yuy2.size(); ++i) {
    const bool luma = i % 2 == 0;
    // A smooth picture with noise on it, inside the nominal levels.
    const int x = static_cast<int>(i / 2 % kW), base = luma ? 60 + 2 * x : 100 + x;
    yuy2[i] = static_cast<char>(std::clamp(base + static_cast<int>(rng() % 21) - 10, 16, luma ? 235 : 240));
  }
  const std::string raw = out_.file("source.yuv");
  test::write_file(raw, yuy2);
  const std::string source = out_.file("source.avi");
  const auto made = test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s",
                                    std::to_string(kW) + "x" + std::to_string(kH), "-r", "25", "-i", raw, "-c:v", "copy",
                                    source});
  ASSERT_EQ(made.exit_code, 0) << made.err;

  // The numbers in each expected calculation repeat the tracks beside them and have to change with
  // them. A Y offset of 40 counts 16 a step, hence 640.
  const ProfileFilterCase cases[] = {
      {"ぼかしフィルタ", {256, 1, 0, 1024}, [](const Plane& p, int, int x, int y) { return unsharp_sample(p, x, y, false, 256, 1, 0, 1024); }},
      {"シャープフィルタ", {200, 2, 20, 600}, [](const Plane& p, int, int x, int y) { return unsharp_sample(p, x, y, true, 200, 2, 20, 600); }},
      {"ノイズ除去フィルタ", {256, 2, 24}, [](const Plane& p, int, int x, int y) { return noise_sample(p, x, y, 256, 2, 24); }},
      {"色調補正", {40, 0, 0, 0, 0, 0}, [](const Plane& p, int c, int x, int y) { return c == 0 ? s16(p.at(x, y) + 640) : p.at(x, y); }},
      {"色調補正", {0, 0, 0, 0, -100, 0},
       [](const Plane& p, int c, int x, int y) {
         const int g = c == 0 ? 16384 : 156 * 64;
         return s16(mh(s16(4 * p.at(x, y)), g));
       }},
      // Offsets and gains on Y, Cb and Cr with the TV -> PC scaling; then every RGB track too.
      {"拡張色調補正", {4, 10, -6, -8, 9, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, {0, 1, 0},
       ext_color_correction({4, 10, -6, -8, 9, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0})},
      {"拡張色調補正", {6, 20, -5, 30, 8, -40, 12, 25, 40, -10, 0, -30, 5, -20, 60}, {}, {0, 0, 0},
       ext_color_correction({6, 20, -5, 30, 8, -40, 12, 25, 40, -10, 0, -30, 5, -20, 60}, {0, 0, 0})},
      {"拡張色調補正", {0, 0, 0, 0, 0, 0, -20, 0, 0, 0, 0, 0, 0, 0, 0}, {}, {0, 0, 1},
       ext_color_correction({0, 0, 0, 0, 0, 0, -20, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1})},
  };
  for (const auto& c : cases) {
    test::TempDir home;
    write_filter_profile(home.path(), active_record(c.key, c.tracks, c.checks));
    test::write_file(home.path() / "zenfir.sav", output_config("HFYU", 10000, 1));
    const std::string output = out_.file("filtered.avi");
    const auto run = run_zenfir(home.path(), {source, "-o", output});
    ASSERT_TRUE(ended_normally(run)) << run.err;
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto decoded = test::run_tool({"ffmpeg", "-v", "error", "-i", output, "-f", "rawvideo", "-pix_fmt", "yuyv422", "-"});
    ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
    ASSERT_EQ(decoded.out.size(), yuy2.size()) << c.key;
    // Guards against a case whose settings leave the picture as it was and so prove nothing.
    EXPECT_NE(decoded.out, yuy2) << c.key << " changed nothing";
    int wrong = 0;
    for (int f = 0; f < kN; ++f) {
      const auto* in = reinterpret_cast<const unsigned char*>(yuy2.data()) + static_cast<std::size_t>(f) * kW * kH * 2;
      const auto* out = reinterpret_cast<const unsigned char*>(decoded.out.data()) + static_cast<std::size_t>(f) * kW * kH * 2;
      // YUY2 -> YC48 (BT.601): the odd pixel's colour is the mean of its pair's and the next pair's.
      Plane planes[3];
      for (Plane& p : planes) p = {kW, kH, std::vector<int>(static_cast<std::size_t>(kW) * kH)};
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const unsigned char* pair = in + (y * kW + (x & ~1)) * 2;
          // The last pair has no next one and stands in for it: at x = 47 the colour is the pair's
          // own.
          const unsigned char* next = x + 1 < kW - 1 ? pair + 4 : pair;
          const std::size_t i = static_cast<std::size_t>(y) * kW + x;
          // The ends of the nominal range land on 0 and 4096: 16 gives 299 - 299 and 235 gives
          // 4395 - 299.
          planes[0].v[i] = mh(64 * pair[x & 1 ? 2 : 0], 19152) - 299;
          for (int k = 0; k < 2; ++k) {
            // The bytes run Y, Cb, Y, Cr, so 1 + 2 * k picks Cb, then Cr. The neutral 128 gives
            // 2340 - 2340 = 0.
            const int own = mh(64 * pair[1 + 2 * k], 18725) - 2340, other = mh(64 * next[1 + 2 * k], 18725) - 2340;
            planes[1 + k].v[i] = x & 1 ? s16(own + other) >> 1 : own;
          }
        }
      const auto sample = [&](int component, int x, int y) {
        return c.pixel ? c.pixel(planes, component, x, y) : c.sample(planes[component], component, x, y);
      };
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; x += 2) {
          const unsigned char* got = out + (y * kW + x) * 2;
          // Y 4096 gives 4397 * 14016 >> 16 = 940, and 940 >> 2 = 235. The pair's single Cb and Cr
          // come from its even pixel.
          const int expected[4] = {std::clamp(mh(s16(sample(0, x, y) + 301), 14016) >> 2, 0, 255),
                                   std::clamp(mh(s16(sample(1, x, y) + 2350), 14336) >> 2, 0, 255),
                                   std::clamp(mh(s16(sample(0, x + 1, y) + 301), 14016) >> 2, 0, 255),
                                   std::clamp(mh(s16(sample(2, x, y) + 2350), 14336) >> 2, 0, 255)};
          // wrong counts each differing byte of the case, but only the first five are reported one
          // by one.
          for (int b = 0; b < 4; ++b)
            if (got[b] != expected[b] && wrong++ < 5)
              ADD_FAILURE() << c.key << " frame " << f << " pixel " << x << "," << y << " byte " << b << ": "
                            << int(got[b]) << " instead of " << expected[b];
        }
    }
    EXPECT_EQ(wrong, 0) << c.key;
  }
}

}  // namespace
}  // namespace zenfir::e2e
