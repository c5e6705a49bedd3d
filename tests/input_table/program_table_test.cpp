// The program's own table as start-up uses it: built-in readers handed over before
// input_startup, plug-ins from the settings folder, priorities in the program's settings.

#include <gtest/gtest.h>

#include <string>

#include "input/vfplugin_registry.h"
#include "platform/program_folder.h"
#include "platform/settings.h"
#include "reader_fixture.h"

namespace zenfir::test {
namespace {

using namespace std::string_literals;

// Unlike the other fixture files, program_a.zfi goes into the program's settings folder, outside
// the temporary one, so the test has to remove it itself. The plug-in and the VFAPI registration
// must both be in place before input_startup looks for readers.
TEST_F(ReaderTableTest, ProgramTableTakesBuiltinsPluginFoldersAndTheRegistry) {
  const std::filesystem::path folder = settings_folder() / "plugins";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(ZENFIR_TEST_READER_A, folder / "program_a.zfi",
                             std::filesystem::copy_options::overwrite_existing);
  const std::filesystem::path vfp = dir_.path() / "registered.vfp";
  std::filesystem::copy_file(ZENFIR_TEST_VFAPI, vfp);
  ASSERT_TRUE(vfplugin_register("Registered", vfp.string()));

  input_set_builtin_readers({fake_reader(0, {"Builtin", "Avi\0*.avi\0"s})});
  input_startup();
  const ReaderTable& table = input_reader_table();
  ASSERT_GE(table.reader_count(), 3);
  EXPECT_EQ(table.reader(0).name, "Builtin");
  // Starting at -1 makes a reader that was not found fail the order checks below: built-in, then
  // plug-in, then VFAPI.
  int plugin = -1, vfapi = -1;
  for (int i = 0; i < table.reader_count(); ++i) {
    if (table.reader(i).path == folder / "program_a.zfi") plugin = i;
    if (table.reader(i).path == vfp) vfapi = i;
  }
  EXPECT_GT(plugin, 0);
  EXPECT_GT(vfapi, plugin);

  InputHandle* slot = input_open(media("x.avi"));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(input_slot_reader_index(slot), 0);
  EXPECT_EQ(input_reader_name(slot), "Builtin");
  input_close(slot);
  EXPECT_EQ(input_reader_name(nullptr), "Builtin");  // the name as last filled
  // Neither the built-in's *.avi nor the plug-in's *.tst covers this name, so the VFAPI reader
  // gets it.
  slot = input_open(media("x.tvf"));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(input_slot_reader_index(slot), vfapi);
  input_close(slot);

  input_reader_table().set_priority(0, 9);
  input_shutdown();
  // The default of -1 tells a missing entry from the 9 that shutdown saved.
  EXPECT_EQ(settings_int("Builtin", "priority", -1), 9);
  EXPECT_EQ(fake_counters(0).exits, 1);
  // The list outlives this test, while the next SetUp empties the fake behind it.
  input_set_builtin_readers({});
  std::filesystem::remove(folder / "program_a.zfi");
  vfplugin_unregister("Registered");
}

}  // namespace
}  // namespace zenfir::test
