/*
 * Turns a fixed table of programs and their Debian packages into gtest results whose failure text
 * says what to install. tools_present() asks have_tool() about each name and looks up a package
 * only for those that are absent. codec_present() does no probing: it puts into words what the
 * caller has already found.
 */
#include "support/required_tools.h"

#include <string>

#include "support/run_tool.h"

namespace zenfir::test {

namespace {

constexpr RequiredTool kTools[] = {
    {"ffmpeg", "ffmpeg"},
    {"ffprobe", "ffmpeg"},
    {"timeout", "coreutils"},
    {"xvfb-run", "xvfb"},
    {"xdotool", "xdotool"},
    {"import", "imagemagick"},
    {"Xvfb", "xvfb"},
    {"pkg-config", "pkg-config"},
    {"cc", "gcc"},
    {"desktop-file-validate", "desktop-file-utils"},
    {"appstreamcli", "appstream"},
    {"prlimit", "util-linux"},
    {"cpack", "cmake"},
    {"dpkg-deb", "dpkg"},
};

std::string_view package_of(std::string_view program) {
  for (const RequiredTool& t : kTools)
    if (t.program == program) return t.package;
  // An unlisted program gives an empty view, which makes tools_present() name the program itself
  // as the package.
  return {};
}

}  // namespace

std::span<const RequiredTool> required_tools() { return kTools; }

testing::AssertionResult tools_present(std::initializer_list<std::string_view> programs) {
  std::string missing;
  for (std::string_view p : programs) {
    if (have_tool(std::string(p))) continue;
    const std::string_view package = package_of(p);
    // Failures are gathered, not returned at the first one, so a single run names every missing
    // program, joined with "; ".
    missing += std::string(missing.empty() ? "" : "; ") + std::string(p) + " is not on PATH: install the Debian package " +
               std::string(package.empty() ? p : package) + " (apt-get install " +
               std::string(package.empty() ? p : package) + ")";
  }
  if (missing.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << missing << ". The tests need it and fail without it.";
}

testing::AssertionResult codec_present(bool found, std::string_view what) {
  if (found) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "libavcodec lacks " << what
                                     << ": install the Debian packages libavcodec59 and libavcodec-dev as the Makefile "
                                        "does. The tests need it and fail without it.";
}

}  // namespace zenfir::test
