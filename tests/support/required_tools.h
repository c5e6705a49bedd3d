#pragma once

// What the tests need from the system. A test that needs a program or a codec fails when it is
// missing -- it never skips -- and says which Debian package to install.

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string_view>

namespace zenfir::test {

struct RequiredTool {
  std::string_view program;
  std::string_view package;  // the Debian package that provides it
};

// Every program the tests run, with its package.
std::span<const RequiredTool> required_tools();

// Success when every named program is on PATH; otherwise a failure naming each missing program
// and its package. Use as ASSERT_TRUE(test::tools_present({"ffmpeg", "ffprobe"})).
testing::AssertionResult tools_present(std::initializer_list<std::string_view> programs);

// Success when libavcodec has `what` (an encoder or decoder the test found, or not); otherwise a
// failure saying that the library's package lacks it.
testing::AssertionResult codec_present(bool found, std::string_view what);

}  // namespace zenfir::test
