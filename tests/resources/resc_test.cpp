#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace zenfir
