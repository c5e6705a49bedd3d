#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void set_default(const char* name, const std::string& value) {
  if (!std::getenv(name)) setenv(name, value.c_str(), 1);
}

// Removes the private home when the test process ends.
struct PrivateHome {
  std::filesystem::path path;
  ~PrivateHome() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // CTest runs test cases in parallel processes: each gets a home of its own so that settings
  // files never leak between cases or runs.
  static PrivateHome home;
  if (!std::getenv("ZENFIR_HOME")) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zenfir-home-XXXXXX").string();
    if (mkdtemp(pattern.data())) {
      home.path = pattern;
      setenv("ZENFIR_HOME", pattern.c_str(), 1);
      std::error_code ec;
      std::filesystem::create_directories(home.path / "xdg", ec);
      set_default("XDG_CONFIG_HOME", (home.path / "xdg").string());
    }
  }
  // Tests expect the program's own (Japanese) texts whatever language the person running
  // them reads, so the message locale asks for Japanese; the rest stays plain UTF-8. The
  // program takes only the language from LC_MESSAGES, so the system need not have that
  // locale installed. Tests of the choice itself set their own variables.
  unsetenv("LC_ALL");
  setenv("LANG", "C.UTF-8", 1);
  setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
  set_default("QT_QPA_PLATFORM", "offscreen");
  set_default("SDL_AUDIODRIVER", "dummy");
  set_default("ZENFIR_TEST_BIN", ZENFIR_TEST_BIN_DIR);
  set_default("ZENFIR_SOURCE_DIR", ZENFIR_TEST_SOURCE_DIR);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
