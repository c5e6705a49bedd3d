// Damaged media and project files: a message and a failure status, never a crash or a hang.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "support/required_tools.h"

namespace zenfir::e2e {
namespace {

// Damaged variants are built in memory, written to a temporary directory and passed one by one to
// the program, which is asked to convert them to an output file. A run must end by itself; exit
// code 0 is accepted only where may_open is set, and any refusal needs text on standard error.
// Media variants are derived from good files made by ffmpeg, project variants are put together by
// hand.
struct Damaged {
  std::string name;
  std::string bytes;
  bool may_open;  // enough is left that a tolerant reader may open it
};

class DamagedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running without its tools.
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "timeout"}));
  }

  // Opens each file and writes it out; checks the outcome.
  void expect_handled(const std::vector<Damaged>& files) {
    for (const Damaged& d : files) {
      SCOPED_TRACE(d.name);
      const std::string input = out_.file(d.name);
      test::write_file(input, d.bytes);
      const std::string output = out_.file("out.avi");
      // All cases share this output name, so a file left by the previous run is removed first; on
      // a missing file remove just returns false.
      std::filesystem::remove(output);
      const auto run = run_zenfir(home_.path(), {input, "-o", output});
      ASSERT_TRUE(ended_normally(run)) << "exit " << run.exit_code << " (signal or time-out)\n" << run.err;
      // A may_open file that is refused goes on to the checks below and still owes a message.
      if (run.exit_code == 0 && d.may_open) continue;
      EXPECT_NE(run.exit_code, 0) << "a damaged file was reported as opened and written";
      EXPECT_FALSE(run.err.empty()) << "no message on standard error";
    }
  }

  static std::vector<Damaged> damage(const std::string& stem, const std::string& ext, const std::string& good) {
    std::vector<Damaged> out;
    out.push_back({stem + "_empty" + ext, "", false});
    // A cut at or beyond the end would leave the good file whole, so it is skipped.
    for (std::size_t cut : {std::size_t{4}, std::size_t{12}, std::size_t{100}, std::size_t{600}})
      if (cut < good.size()) out.push_back({stem + "_cut" + std::to_string(cut) + ext, good.substr(0, cut), false});
    out.push_back({stem + "_half" + ext, good.substr(0, good.size() / 2), true});
    out.push_back({stem + "_short" + ext, good.substr(0, good.size() - 7), true});
    // Header bytes set to extremes, one place at a time.
    for (std::size_t at : {4, 32, 48, 64, 100, 140, 176, 190, 220}) {
      if (at + 4 > good.size()) continue;
      // Read as little-endian 32-bit numbers these are the largest signed value, zero and the most
      // negative value.
      for (const char* value : {"\xff\xff\xff\x7f", "\0\0\0\0", "\x00\x00\x00\x80"}) {
        std::string bytes = good;
        // The explicit length keeps the zero bytes, at which a plain C string would end.
        bytes.replace(at, 4, std::string(value, 4));
        out.push_back({stem + "_at" + std::to_string(at) + "_" + std::to_string(static_cast<unsigned char>(value[3])) +
                           ext,
                       bytes, true});
      }
    }
    std::string garbage(4096, '\0');
    uint32_t seed = 99;
    // The fixed seed and wrapping unsigned arithmetic repeat the same bytes on every run; the top
    // byte is taken because the low bits of such a generator have short periods.
    for (char& c : garbage) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    out.push_back({stem + "_garbage" + ext, garbage, false});
    // The first 12 bytes keep the container's signature, so the garbage is met after the type has
    // been recognised.
    out.push_back({stem + "_magic_then_garbage" + ext, good.substr(0, 12) + garbage, false});
    return out;
  }

  test::TempDir home_;
  test::TempDir out_;
};

TEST_F(DamagedFiles, MediaFiles) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> sources = {
      {"raw.avi", {"-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a", "pcm_s16le"}},
      {"mjpeg.avi", {"-c:v", "mjpeg", "-c:a", "pcm_s16le"}},
      {"h264.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
  };
  for (const auto& [name, codec] : sources) {
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i",
                                  "sine=sample_rate=44100", "-t", "0.4"};
    // The codec options follow the inputs because ffmpeg applies options to the next file named.
    args.insert(args.end(), codec.begin(), codec.end());
    const std::string& good = ffmpeg_fixture("damage_" + name, args);
    ASSERT_FALSE(good.empty());
    const std::string bytes = test::read_file(good);
    const auto dot = name.rfind('.');
    expect_handled(damage(name.substr(0, dot), name.substr(dot), bytes));
  }
}

TEST_F(DamagedFiles, Projects) {
  std::string header = "Zenfir ProjectFile version 0.18";
  header.push_back('\0');
  std::string zeros(8192, '\0');
  // None of these may open. In wrong_version the first byte of zeros ends the version text, as the
  // pushed NUL does in header.
  expect_handled({
      {"empty.zfp", "", false},
      {"text.zfp", "not a project\n", false},
      {"header_only.zfp", header, false},
      {"header_and_zeros.zfp", header + zeros, false},
      {"header_and_ones.zfp", header + std::string(8192, '\xff'), false},
      {"wrong_version.zfp", "Zenfir ProjectFile version 9.99" + zeros, false},
  });
}

}  // namespace
}  // namespace zenfir::e2e
