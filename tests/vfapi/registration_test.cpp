// Where VFAPI clients find the frame server, and the frame server refusing to start inside a
// process that runs the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "edit/edit_session.h"
#include "engine/engine.h"
#include "input/reader_table.h"
#include "input/vfplugin_registry.h"
#include "resources/message_box.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "tests/vfapi/served_project.h"

namespace zenfir::test {
namespace {

TEST(FrameServerRegistration, RegistersTheRealPathOfTheLibraryBesideTheExecutable) {
  TempDir dir;
  const auto install = dir.path() / "install";
  std::filesystem::create_directories(install);
  std::ofstream(install / "zenfir") << "program";
  std::ofstream(install / "zenfir.vfp") << "library";
  std::filesystem::create_directories(dir.path() / "bin");
  std::filesystem::create_symlink(install / "zenfir", dir.path() / "bin" / "zenfir");
  std::filesystem::create_symlink(install / "zenfir.vfp", dir.path() / "bin" / "zenfir.vfp");
  const auto registry = dir.path() / "VFPlugin.ini";
  ASSERT_TRUE(vfplugin_register(registry, "Other", "/x/other.vfp"));

  ASSERT_TRUE(register_frame_server(true, registry, dir.path() / "bin" / "zenfir"));
  const auto real = std::filesystem::canonical(install / "zenfir.vfp").string();
  EXPECT_EQ(vfplugin_entries(registry),
            (std::vector<VfpluginEntry>{{"Other", "/x/other.vfp"}, {"Zenfir", real}}));
  // Registering again replaces, never adds.
  ASSERT_TRUE(register_frame_server(true, registry, dir.path() / "bin" / "zenfir"));
  EXPECT_EQ(vfplugin_entries(registry).size(), 2u);
  ASSERT_TRUE(register_frame_server(false, registry, dir.path() / "bin" / "zenfir"));
  EXPECT_EQ(vfplugin_entries(registry), (std::vector<VfpluginEntry>{{"Other", "/x/other.vfp"}}));
  // A program without the library beside it registers nothing.
  std::ofstream(dir.path() / "alone") << "program";
  EXPECT_FALSE(register_frame_server(true, registry, dir.path() / "alone"));
  EXPECT_EQ(vfplugin_entries(registry).size(), 1u);
}

// The program's own reader table lists zenfir.vfp (it lies in the program folder), and a
// project opened through it is refused, since the process runs an Engine already.
TEST(FrameServerRegistration, TheLibraryRefusesToServeInsideTheProgram) {
  std::string error;
  const MadeProject& made = made_project("inside", false, 0, 19, error);
  ASSERT_FALSE(made.project.empty()) << error;
  ASSERT_TRUE(vfp_library().functions.OpenFile);
  EngineOptions options;
  options.user_interface = false;
  auto engine = Engine::create(std::move(options));
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->start());
  VFAPI_FILE_HANDLE handle = reinterpret_cast<VFAPI_FILE_HANDLE>(1);
  EXPECT_EQ(vfp_library().functions.OpenFile(made.project.c_str(), &handle), VFAPI_ERROR);
  EXPECT_EQ(handle, nullptr);

  ReaderTable& table = input_reader_table();
  int server = -1;
  for (int i = 0; i < table.reader_count(); ++i)
    if (table.reader(i).path.filename() == "zenfir.vfp") server = i;
  ASSERT_GE(server, 0) << "zenfir.vfp beside the program is not in the reader table";
  EXPECT_EQ(table.reader(server).name, "Zenfir ProjectFile Reader 0.99k2");
  EXPECT_EQ(input_open(made.project, -1, table.reader(server).name.c_str()), nullptr);
  engine->stop();
  engine.reset();
  // With the program gone the library serves again.
  ASSERT_EQ(vfp_library().functions.OpenFile(made.project.c_str(), &handle), VFAPI_OK);
  EXPECT_EQ(vfp_library().functions.CloseFile(handle), VFAPI_OK);
}

// Inside a client the served program is the one beside the library: its folder gives the
// settings (when no ZENFIR_HOME says otherwise) and the plug-ins, not the client's folder.
TEST(FrameServerRegistration, TheServedProgramIsTheOneBesideTheLibrary) {
  std::string error;
  const MadeProject& made = made_project("beside", false, 0, 19, error);
  ASSERT_FALSE(made.project.empty()) << error;
  TempDir install;
  std::filesystem::copy_file(ZENFIR_VFP, install.path() / "zenfir.vfp");
  const ToolResult run = run_tool({ZENFIR_VFAPI_CLIENT, (install.path() / "zenfir.vfp").string(), made.project, "-", "-"},
                                  {"ZENFIR_HOME"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(install.path() / "zenfir.ini"))
      << "the served program's settings are not in the library's folder";
}

// Only the two VFAPI functions are visible, and every symbol the library needs resolves.
TEST(FrameServerRegistration, TheLibraryExportsOnlyTheTwoFunctions) {
  const ToolResult defined = run_tool({"nm", "-D", "--defined-only", ZENFIR_VFP});
  ASSERT_EQ(defined.exit_code, 0) << "nm (Debian package binutils) is needed: " << defined.err;
  std::vector<std::string> names;
  std::istringstream lines(defined.out);
  std::string line;
  while (std::getline(lines, line)) names.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(names, (std::vector<std::string>{"vfGetPluginFunc", "vfGetPluginInfo"})) << defined.out;
  const ToolResult qt = run_tool({"sh", "-c", std::string("ldd ") + ZENFIR_VFP});
  EXPECT_EQ(qt.out.find("Qt"), std::string::npos) << qt.out;
  EXPECT_EQ(qt.out.find("not found"), std::string::npos) << qt.out;
}

}  // namespace
}  // namespace zenfir::test
