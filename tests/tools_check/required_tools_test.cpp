// Every program the tests run is installed: with one missing, this names it and its Debian
// package once, before the tests that need it fail one by one.

#include "support/required_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace zenfir::test {
namespace {

TEST(RequiredTools, EveryProgramTheTestsRunIsInstalled) {
  for (const RequiredTool& t : required_tools()) EXPECT_TRUE(tools_present({t.program}));
}

TEST(RequiredTools, AMissingProgramNamesItsPackage) {
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  setenv("PATH", "/nonexistent", 1);
  const testing::AssertionResult r = tools_present({"ffprobe", "timeout"});
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(r);
  const std::string message = r.message();
  EXPECT_NE(message.find("ffprobe is not on PATH: install the Debian package ffmpeg"), std::string::npos) << message;
  EXPECT_NE(message.find("timeout is not on PATH: install the Debian package coreutils"), std::string::npos) << message;
}

}  // namespace
}  // namespace zenfir::test
