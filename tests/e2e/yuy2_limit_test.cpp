// YUY2 written to a codec keeps every level of a YUY2 source (the conversion through YC48 is
// exact), unless "yuy2limit" asks for video levels: then luma is clamped to 16..235 and colour
// to 16..240, as for every YUY2 picture made from YC48.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "support/required_tools.h"

namespace zenfir::e2e {
namespace {

constexpr int kWidth = 64, kHeight = 32, kFrames = 3;

// Planar 4:2:2 (Y plane, U plane, V plane per frame) of packed YUY2 frames, each byte
// through `level(value, is_luma)`.
template <class Level>
std::string planar(const std::string& yuy2, Level level) {
  std::string out;
  const std::size_t frame_bytes = static_cast<std::size_t>(kWidth) * kHeight * 2;
  for (int f = 0; f < kFrames; ++f) {
    const auto* p = reinterpret_cast<const unsigned char*>(yuy2.data()) + f * frame_bytes;
    std::string y, u, v;
    for (std::size_t i = 0; i < frame_bytes; i += 4) {
      y += static_cast<char>(level(p[i], true));
      u += static_cast<char>(level(p[i + 1], false));
      y += static_cast<char>(level(p[i + 2], true));
      v += static_cast<char>(level(p[i + 3], false));
    }
    out += y + u + v;
  }
  return out;
}

TEST(Yuy2Limit, CodecInputKeepsOrClampsTheLevels) {
  ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "timeout"}));
  test::TempDir out;
  // Every byte value in luma and colour positions, the extremes included.
  std::string yuy2(static_cast<std::size_t>(kWidth) * kHeight * 2 * kFrames, '\0');
  for (std::size_t i = 0; i < yuy2.size(); ++i) yuy2[i] = static_cast<char>((i * 7 + i / 512) & 0xFF);
  const std::string raw = out.file("source.yuv");
  test::write_file(raw, yuy2);
  const std::string source = out.file("source.avi");
  const auto made = test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s",
                                    std::to_string(kWidth) + "x" + std::to_string(kHeight), "-r", "25", "-i", raw,
                                    "-c:v", "copy", source});
  ASSERT_EQ(made.exit_code, 0) << made.err;

  struct Case {
    const char* ini;
    bool limited;
  };
  for (const Case c : {Case{"[system]\n", false}, Case{"[system]\nyuy2limit=1\n", true}}) {
    test::TempDir home;
    test::write_file(home.path() / "zenfir.ini", c.ini);
    // Huffyuv is lossless and takes YUY2 by default: its pictures are our YUY2 bytes.
    test::write_file(home.path() / "zenfir.sav", output_config("HFYU", 10000, 1));
    const std::string output = out.file(c.limited ? "limited.avi" : "full.avi");
    const auto run = run_zenfir(home.path(), {source, "-o", output});
    ASSERT_TRUE(ended_normally(run)) << run.err;
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto decoded = test::run_tool({"ffmpeg", "-v", "error", "-i", output, "-f", "rawvideo", "-pix_fmt", "yuv422p", "-"});
    ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
    const std::string expected = planar(yuy2, [&](int value, bool luma) {
      return c.limited ? std::clamp(value, 16, luma ? 235 : 240) : value;
    });
    ASSERT_EQ(decoded.out.size(), expected.size()) << c.ini;
    EXPECT_TRUE(decoded.out == expected) << (c.limited ? "levels not limited" : "levels changed");
  }
}

}  // namespace
}  // namespace zenfir::e2e
