// The engine as the running program wires it: profiles chosen on the command line and kept
// between runs, the output configuration file, the files a run leaves behind, and what an
// unattended run prints.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSavHeader = "Zenfir OutputConfigFile version 0.2";
constexpr std::size_t kSavBytes = 49964;
constexpr std::size_t kVideoRecord = 36;
constexpr std::size_t kPluginBlock = 33288;

std::string zenfir_program() {
  const std::string folder = std::getenv("ZENFIR_TEST_BIN")
                                 ? test::test_bin_dir()
                                 : fs::read_symlink("/proc/self/exe").parent_path().string();
  return folder + "/zenfir";
}

uint32_t word_at(const std::string& bytes, std::size_t offset) {
  uint32_t value = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}
void put_word(std::string& bytes, std::size_t offset, uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }

std::set<std::string> folder_entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Runs zenfir unattended with a settings folder and a temporary folder of its own, without
// a display and without a runtime folder (as a script on a server would).
class WiredProgram : public ::testing::Test {
 protected:
  test::ToolResult run(std::vector<std::string> arguments, std::vector<std::string> extra_env = {}) {
    std::vector<std::string> argv{zenfir_program(), "-q"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env{"ZENFIR_HOME=" + home_.path().string(), "TMPDIR=" + tmp_.path().string(),
                                 "QT_QPA_PLATFORM=offscreen", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                                 "ZENFIR_DEBUG"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return test::run_tool(argv, env);
  }

  fs::path home(std::string_view name) const { return home_.path() / name; }
  std::string settings() const { return test::read_file(home("zenfir.ini")); }
  bool remembers(const std::string& profile) const {
    return settings().find("config=" + profile + "\n") != std::string::npos;
  }

  // A short MJPEG clip, when ffmpeg is there to make it.
  std::string clip() {
    const testing::AssertionResult tools = zenfir::test::tools_present({"ffmpeg"});
    EXPECT_TRUE(tools);
    if (!tools) return {};
    const std::string path = media_.file("clip.avi");
    const auto made = test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=64x48:rate=10", "-frames:v", "5", "-c:v", "mjpeg", path});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return made.exit_code == 0 ? path : std::string();
  }

  test::TempDir home_;
  test::TempDir tmp_;
  test::TempDir media_;
};

TEST_F(WiredProgram, ProfileFromTheCommandLineIsCurrentAndListedInTheNextRun) {
  const auto first = run({"-p", "Night"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(remembers("Night")) << settings();
  EXPECT_TRUE(fs::exists(home("Night.cfg")));

  // Without "-p" the remembered profile is found among the profiles on disk and stays.
  const auto second = run({});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(remembers("Night")) << settings();

  // A remembered profile whose file is gone is not listed: the first listed one is taken.
  fs::remove(home("Night.cfg"));
  const auto third = run({});
  ASSERT_EQ(third.exit_code, 0) << third.err;
  EXPECT_FALSE(remembers("Night")) << settings();
  EXPECT_TRUE(remembers("デフォルト")) << settings();
}

TEST_F(WiredProgram, ProfilesInTheProfilesFolderAreFoundWithTheirFolder) {
  fs::create_directories(home("profiles/anime"));
  const auto first = run({"-p", "<anime>Soft"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(fs::exists(home("profiles/anime/Soft.cfg")));
  const auto second = run({});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(remembers("<anime>Soft")) << settings();
}

TEST_F(WiredProgram, ARefusedProfileNameFailsAndChangesNothing) {
  ASSERT_EQ(run({"-p", "Day"}).exit_code, 0);
  for (const char* bad : {"a/b", "../Day", "x:y"}) {
    SCOPED_TRACE(bad);
    const auto result = run({"-p", bad});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.err.find(bad), std::string::npos) << result.err;
    EXPECT_TRUE(remembers("Day")) << settings();
  }
  EXPECT_EQ(folder_entries(home_.path()), (std::set<std::string>{"Day.cfg", "zenfir.ini", "zenfir.sav", "デフォルト.cfg"}));
}

TEST_F(WiredProgram, OutputConfigurationIsReadAtStartAndWrittenAtExit) {
  // A run without the file writes a fresh one.
  ASSERT_EQ(run({}).exit_code, 0);
  const std::string fresh = test::read_file(home("zenfir.sav"));
  ASSERT_EQ(fresh.size(), kSavBytes);
  EXPECT_EQ(fresh.substr(0, kSavHeader.size() + 1), std::string(kSavHeader) + '\0');

  // Stored settings come back; a word that only a running encoder means does not.
  std::string stored = fresh;
  put_word(stored, kVideoRecord + 8, 0x31564646);  // "FFV1"
  put_word(stored, kVideoRecord + 12, 7500);       // quality
  put_word(stored, kVideoRecord + 16, 25);         // key frame interval
  put_word(stored, kVideoRecord + 24, 99);         // next frame number (run-time)
  std::memcpy(stored.data() + kPluginBlock, "Some plug-in", 13);
  test::write_file(home("zenfir.sav"), stored);
  const auto result = run({});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string written = test::read_file(home("zenfir.sav"));
  ASSERT_EQ(written.size(), kSavBytes);
  EXPECT_EQ(word_at(written, kVideoRecord + 8), 0x31564646u);
  EXPECT_EQ(word_at(written, kVideoRecord + 12), 7500u);
  EXPECT_EQ(word_at(written, kVideoRecord + 16), 25u);
  EXPECT_EQ(word_at(written, kVideoRecord + 24), 0u);
  EXPECT_EQ(written.substr(kPluginBlock, 13), std::string("Some plug-in") + '\0');
}

TEST_F(WiredProgram, ADamagedOutputConfigurationIsReplacedWithCleanSettings) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string foreign(kSavBytes, '\x7f');
  std::string truncated = std::string(kSavHeader) + '\0' + std::string(100, '\x55');
  const std::vector<Case> cases{{"foreign", foreign}, {"truncated", truncated}, {"empty", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(home("zenfir.sav"), c.bytes);
    const auto result = run({});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string written = test::read_file(home("zenfir.sav"));
    ASSERT_EQ(written.size(), kSavBytes);
    EXPECT_EQ(written.substr(0, kSavHeader.size()), kSavHeader);
    EXPECT_EQ(word_at(written, kVideoRecord + 8), 0u);
    EXPECT_EQ(written[kPluginBlock], '\0');
  }
}

TEST_F(WiredProgram, ARunLeavesOnlyItsOwnFiles) {
  // A temporary profile is made when a file is opened with "tempconfig": its private
  // folder must be gone at exit, and the profile it was copied from is remembered.
  test::write_file(home("zenfir.ini"), "[system]\ntempconfig=1\n");
  std::vector<std::string> arguments{"-p", "Night"};
  const std::string media = clip();
  if (!media.empty()) arguments.push_back(media);
  const auto result = run(arguments);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(remembers("Night")) << settings();

  EXPECT_EQ(folder_entries(home_.path()),
            (std::set<std::string>{"Night.cfg", "zenfir.ini", "zenfir.sav", "デフォルト.cfg"}));
  // The toolkit makes a runtime folder of its own when none is set; nothing else remains.
  for (const std::string& name : folder_entries(tmp_.path())) EXPECT_EQ(name.rfind("runtime-", 0), 0u) << name;
  EXPECT_FALSE(media.empty()) << "no clip was made, so a file was not opened with the temporary profile";
}

TEST_F(WiredProgram, UnattendedRunsPrintNoToolkitRemarks) {
  const auto quiet = run({});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");

  // Asked for, the remarks are there (so the quiet run above is not quiet by chance).
  const auto debug = run({}, {"ZENFIR_DEBUG=1"});
  ASSERT_EQ(debug.exit_code, 0) << debug.err;
  EXPECT_NE(debug.err.find("XDG_RUNTIME_DIR"), std::string::npos) << debug.err;
}

}  // namespace
}  // namespace zenfir
