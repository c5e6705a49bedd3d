#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  // Every test binary gets a private home so that settings never leak between runs.
  if (const char* home = std::getenv("ZENFIR_HOME")) {
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
  }
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) {
    std::error_code ec;
    std::filesystem::create_directories(xdg, ec);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
