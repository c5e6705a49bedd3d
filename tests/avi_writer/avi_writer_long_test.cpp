// Full-size outputs: a 1280×720 file past the first segment (over 2 GiB, so that it is
// OpenDML with the default segment limit) read to its last frame by an independent
// reader, and the writing speed. Run with ZENFIR_LONG_TESTS=1; the same structure is
// covered in small files by the injected segment limit of the default suite.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "output/avi_writer.h"
#include "support/temp_dir.h"
#include "writer_fixture.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

bool long_tests_enabled() {
  const char* value = std::getenv("ZENFIR_LONG_TESTS");
  return value && std::string(value) == "1";
}

// /dev/shm when it has room (measures the writer, not the disk), else the temporary folder.
std::filesystem::path fast_folder(std::uint64_t needed) {
  std::error_code error;
  std::filesystem::space_info space = std::filesystem::space("/dev/shm", error);
  if (!error && space.available > needed + (1ull << 30)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

TEST(LongOutput, HdOpenDmlFileReadsToItsLastFrame) {
  if (!long_tests_enabled()) GTEST_SKIP() << "set ZENFIR_LONG_TESTS=1";
  ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  constexpr int kFrames = 800;  // 800 × 2,764,800 bytes ≈ 2.2 GB
  auto record = test::make_record(1280, 720, 30000, 1001, 48000, 2);
  std::vector<std::vector<std::byte>> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(test::make_frame(*record, i));
  std::vector<std::byte> pcm = test::make_pcm(1601, 2, 0);

  struct Mode {
    const char* name;
    std::size_t unit;
  } modes[] = {{"ring of 4 MiB units", 4u << 20}, {"synchronous", 0}};
  for (const Mode& mode : modes) {
    std::filesystem::path path = fast_folder(3ull << 30) / ("zenfir_long_" + std::to_string(::getpid()) + ".avi");
    AviWriterOptions options;
    options.unit_bytes = mode.unit;
    AviWriter writer(options);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(writer.open(*record, path, OPEN_VIDEO | OPEN_AUDIO), 1);
    for (int i = 0; i < kFrames; ++i) {
      ASSERT_EQ(writer.write_video(*record, frames[i % 4].data()), 1) << i;
      ASSERT_EQ(writer.write_audio(*record, pcm.data(), static_cast<uint32_t>(pcm.size())), 1) << i;
    }
    ASSERT_EQ(writer.close(*record), 1);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::uint64_t size = std::filesystem::file_size(path);
    std::printf("[ writing  ] %s: %.0f MB in %.2f s = %.0f MB/s to %s\n", mode.name, size / 1e6, seconds,
                size / 1e6 / seconds, path.parent_path().c_str());
    EXPECT_GT(size, 2ull << 30);
    EXPECT_EQ(writer.segment_count(), 2u);
    if (mode.unit != 0) {
      EXPECT_EQ(test::probe_video_frames(path.string()), kFrames);
      EXPECT_EQ(test::decode_errors(path.string()), "");
    }
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace zenfir
