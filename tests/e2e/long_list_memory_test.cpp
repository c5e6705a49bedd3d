// An unattended command list of any length runs in bounded memory: what one line frees
// (its edit's frames, its output's buffers, the menu entries its load replaced) is given
// back before the next line.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/required_tools.h"
#include "tests/e2e/e2e_support.h"

namespace zenfir::e2e {
namespace {

namespace fs = std::filesystem;

// Runs the program on a command list and returns its peak resident size in KB (-1 when it
// did not end normally).
long peak_resident_kb(const fs::path& home, const std::string& list) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ZENFIR_HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const std::string program = zenfir_program();
    execl(program.c_str(), program.c_str(), "-q", list.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

TEST(LongCommandList, MemoryDoesNotGrowWithTheNumberOfLines) {
  ASSERT_TRUE(test::tools_present({"ffmpeg"}));
  const std::string& clip = ffmpeg_fixture(
      "list_clip.avi", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                        "sine=sample_rate=44100", "-t", "0.2", "-c:v", "mjpeg", "-c:a", "pcm_s16le"});
  ASSERT_FALSE(clip.empty());
  test::TempDir home;
  test::TempDir out;
  // Several names, so that every load changes the recent-files list and its menu.
  std::vector<std::string> sources;
  for (int i = 0; i < 6; ++i) {
    sources.push_back(out.file("clip" + std::to_string(i) + ".avi"));
    fs::copy_file(clip, sources.back());
  }
  auto list_of = [&](int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
      text += "\"" + sources[static_cast<std::size_t>(i) % sources.size()] + "\" -o \"" + out.file("o.avi") + "\"\n";
    const std::string path = out.file("list" + std::to_string(lines) + ".zfs");
    test::write_file(path, text);
    return path;
  };
  const long short_run = peak_resident_kb(home.path(), list_of(30));
  const long long_run = peak_resident_kb(home.path(), list_of(300));
  ASSERT_GT(short_run, 0);
  ASSERT_GT(long_run, 0);
  // Without giving memory back the long list ended about 20 MB higher. The sanitizer's own
  // allocator keeps freed blocks and their stacks for its checks and returns memory on its
  // own schedule: there the run only has to stay far from its memory limit.
  const long allowed = kSanitizerBuild ? short_run / 4 : 4096;
  EXPECT_LT(long_run, short_run + allowed) << "30 lines: " << short_run << " KB, 300 lines: " << long_run << " KB";
}

}  // namespace
}  // namespace zenfir::e2e
