#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

// The tool is built next to the test executables.
std::string resc() {
  if (std::getenv("ZENFIR_TEST_BIN")) return test::test_bin_dir() + "/zenfir_resc";
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zenfir_resc").string();
}

// A fault in the built-in resource files must stop the build and name file and line.
TEST(ResourceCompiler, RefusesDamagedFilesWithFileAndLine) {
  test::TempDir dir;
  const std::string good = dir.file("good.zrc");
  const std::string bad = dir.file("bad.zrc");
  const std::string clash = dir.file("clash.zrc");
  const std::string out = dir.file("out.cpp");
  test::write_file(good, "strings\n  1 \"a\"\nend\n");
  test::write_file(bad, "strings\n  2 \"b\"\n  3 \"c\\q\"\nend\n");
  test::write_file(clash, "strings\n  1 \"again\"\nend\n");

  const auto broken = test::run_tool({resc(), "--output", out, good, bad});
  EXPECT_NE(broken.exit_code, 0);
  EXPECT_NE(broken.err.find("bad.zrc: line 3: unknown escape"), std::string::npos) << broken.err;
  EXPECT_TRUE(test::read_file(out).empty());

  // Each file alone is fine; together they define string 1 twice.
  const auto clashing = test::run_tool({resc(), "--output", out, good, clash});
  EXPECT_NE(clashing.exit_code, 0);
  EXPECT_NE(clashing.err.find("defined twice"), std::string::npos) << clashing.err;

  const auto fine = test::run_tool({resc(), "--output", out, good});
  EXPECT_EQ(fine.exit_code, 0) << fine.err;
  const std::string generated = test::read_file(out);
  EXPECT_NE(generated.find("embedded_resource_text"), std::string::npos);
  // "strings\n" starts the bytes.
  EXPECT_NE(generated.find("0x73,0x74,0x72,0x69,0x6e,0x67,0x73,0x0a"), std::string::npos);
}

constexpr std::string_view kStrings = R"zrc(strings
  1000 LOAD_FAILED "a"
  1001 "b"
end
menu MAIN
  item 5097 OPEN "開く"
end
)zrc";
constexpr std::string_view kDialogs = R"zrc(menu CONTEXT
  item 5097 OPEN "開く"
  item 1009 ABORT_OUTPUT "中断"
end
dialog SAVE_OPTION 10 10
  check 32200 VIDEO_COPY "x" 0 0 1 1
  static -1 "" 0 0 1 1
end
dialog "Ex.info" 10 10
end
)zrc";

TEST(ResourceCompiler, WritesTheConstantsOfTheNamedIds) {
  test::TempDir dir;
  const std::string strings = dir.file("strings.zrc");
  const std::string dialogs = dir.file("dialogs.zrc");
  const std::string out = dir.file("out.cpp");
  const std::string header = dir.file("ids.h");
  test::write_file(strings, kStrings);
  test::write_file(dialogs, kDialogs);

  const auto run = test::run_tool({resc(), "--output", out, "--header", header, strings, dialogs});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string ids = test::read_file(header);
  for (const char* line : {
           "inline constexpr int kStrLoadFailed = 1000;\n",
           "inline constexpr int kCmdAbortOutput = 1009;\ninline constexpr int kCmdOpen = 5097;\n",
           "inline constexpr int kCtlSaveOptionVideoCopy = 32200;\n",
           "inline constexpr std::string_view kMenuContext = \"CONTEXT\";\n"
           "inline constexpr std::string_view kMenuMain = \"MAIN\";\n",
           "inline constexpr std::string_view kDlgSaveOption = \"SAVE_OPTION\";\n",
       }) {
    EXPECT_NE(ids.find(line), std::string::npos) << line << "\n" << ids;
  }
  // Unnamed entries and a dialog whose name is no symbol give no constant; the command
  // named in both menus gives one.
  EXPECT_EQ(ids.find("1001"), std::string::npos) << ids;
  EXPECT_EQ(ids.find("Ex.info"), std::string::npos) << ids;
  EXPECT_EQ(ids.find("kCmdOpen"), ids.rfind("kCmdOpen")) << ids;

  // The same files in another order give the same header, and an unchanged header is
  // left alone so that editing a text does not rebuild its users.
  const auto old_time = std::filesystem::last_write_time(header) - std::chrono::hours(1);
  std::filesystem::last_write_time(header, old_time);
  test::write_file(strings, std::string(kStrings) + "# a comment\n");
  const auto again = test::run_tool({resc(), "--output", out, "--header", header, dialogs, strings});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(test::read_file(header), ids);
  EXPECT_EQ(std::filesystem::last_write_time(header), old_time);
}

// A name must stand for one id in all the files together; the fault names the file and
// line where the name is given the second time.
TEST(ResourceCompiler, RefusesClashingNamesAcrossFiles) {
  struct Case {
    const char* name;
    const char* first;
    const char* second;
    const char* message;  // after "second.zrc: line 3: "
  };
  const Case cases[] = {
      {"StringNameOnTwoIds", "strings\n  1 DUP \"a\"\nend\n", "strings\n\n  2 DUP \"b\"\nend\n",
       "the name DUP is given to string 1 in FIRST at line 2 already"},
      {"CommandNameOnTwoIds", "menu A\n  item 1 DUP \"a\"\nend\n", "menu B\n\n  item 2 DUP \"b\"\nend\n",
       "the name DUP is given to command 1 in FIRST at line 2 already"},
      {"CommandWithTwoNames", "menu A\n  item 1 ONE \"a\"\nend\n", "menu B\n\n  item 1 TWO \"b\"\nend\n",
       "command 1 is named ONE in FIRST at line 2 already"},
      {"SameConstant", "strings\n  1 A_1 \"a\"\nend\n", "strings\n\n  2 A1 \"b\"\nend\n",
       "the name A1 makes the constant kStrA1, as A_1 in FIRST at line 2 does"},
      {"ControlOfUnnamedDialog", "strings\nend\n", "\ndialog \"x y\" 9 9\n  edit 1 E \"\" 0 0 1 1\nend\n",
       "the control E has no constant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string first = dir.file("first.zrc");
    const std::string second = dir.file("second.zrc");
    const std::string header = dir.file("ids.h");
    test::write_file(first, c.first);
    test::write_file(second, c.second);
    const auto run = test::run_tool({resc(), "--output", dir.file("out.cpp"), "--header", header, first, second});
    EXPECT_NE(run.exit_code, 0);
    std::string message = second + ": line 3: " + c.message;
    if (const auto at = message.find("FIRST"); at != std::string::npos) message.replace(at, 5, first);
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(header));
  }
}

}  // namespace
}  // namespace zenfir
