/*
 * Runs the layer checker as a separate program on a throwaway source tree and judges it by exit
 * code and printed text. The fixture writes a layer list before each test; a test then adds source
 * files, or replaces or removes the list, and calls check() last, because the tool sees only what
 * is on disk by then. Exit code 0 means a tree in order, 1 includes against the order, 2 a missing
 * list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

namespace fs = std::filesystem;

// A small tree with the layer list of three folders and one source file per entry.
class LayerCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lines run from the lowest layer up, so high may include low but not the reverse. high/gui
    // counts as a layer of its own above high, and its qt flag is what admits Qt headers.
    write("cmake/layers.txt",
          "# comment\n"
          "low        zenfir_low\n"
          "high       zenfir_high\n"
          "high/gui   zenfir_gui   qt\n");
  }
  // Overwrites an existing file, which lets a test swap in its own layer list after SetUp.
  void write(const std::string& relative, const std::string& text) {
    const fs::path path = dir_.path() / relative;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool starts.
    std::ofstream(path) << text;
  }
  ToolResult check() { return run_tool({ZENFIR_LAYER_CHECK, dir_.path().string()}); }

  TempDir dir_;
};

TEST_F(LayerCheck, DownwardAndOwnFolderIncludesPass) {
  // Headers such as low/b.h are never written: the check goes by the path in the include text.
  write("low/a.h", "#pragma once\n#include <vector>\n#include \"low/b.h\"\n");
  write("high/c.cpp", "#include \"high/c.h\"\n#include \"low/a.h\"\n");
  write("high/gui/w.cpp", "#include <QWidget>\n#include \"high/c.h\"\n#include \"high/gui/w.h\"\n");
  const ToolResult result = check();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("3 files read, 0 includes"), std::string::npos) << result.out;
}

TEST_F(LayerCheck, EachFaultIsNamedWithItsLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"low/up.cpp", "#include \"high/c.h\"\n"},                  // a folder above
      {"high/ui.cpp", "// text\n  #  include \"high/gui/w.h\"\n"},  // a sub-folder listed above
      {"high/qt.cpp", "#include <QtCore/QString>\n"},             // Qt outside the user interface
  };
  // All the faults sit in one tree and one run, so the tool must go on after the first.
  for (const auto& [file, text] : cases) write(file, text);
  const ToolResult result = check();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("low/up.cpp:1: low/ may not include \"high/c.h\""), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("high/ui.cpp:2: high/ may not include \"high/gui/w.h\""), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("high/qt.cpp:1: Qt header <QtCore/QString>"), std::string::npos) << result.err;
}

TEST_F(LayerCheck, AFolderMarkedNoboxesMayNotIncludeTheMessageBoxes) {
  write("cmake/layers.txt",
        "resources  zenfir_resources\n"
        "low        zenfir_low        noboxes\n"
        "high       zenfir_high\n"
        "high/gui   zenfir_gui        qt noboxes\n");
  write("low/ops.cpp", "#include \"resources/user_messages.h\"\n#include \"resources/message_box.h\"\n");
  write("high/edge.cpp", "#include \"resources/message_box.h\"\n");            // unmarked: allowed
  write("high/gui/w.cpp", "#include <QWidget>\n#include \"resources/message_box.h\"\n");  // flags combine
  write("resources/message_box.cpp", "#include \"resources/message_box.h\"\n");
  const ToolResult result = check();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("low/ops.cpp:2: low/ may not include \"resources/message_box.h\""), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("high/gui/w.cpp:2: high/gui/ may not include \"resources/message_box.h\""),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("high/edge.cpp"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("low/ops.cpp:1"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("Qt header"), std::string::npos) << "qt still read beside another flag: " << result.err;
  // The two are low/ops.cpp and high/gui/w.cpp; resources/message_box.cpp includes its own
  // folder's header and does not count.
  EXPECT_NE(result.out.find("2 includes against the order"), std::string::npos) << result.out;
}

TEST_F(LayerCheck, AMissingListIsAnError) {
  fs::remove(dir_.path() / "cmake/layers.txt");
  EXPECT_EQ(check().exit_code, 2);
}

}  // namespace
}  // namespace zenfir::test
