// .zfi input plug-ins: registration, the information cache, loading on first use, bounded
// strings, faults and the capacity checks on their reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/plugin_cache.h"
#include "input/input_plugin.h"
#include "reader_fixture.h"

namespace zenfir::test {
namespace {

using namespace std::string_literals;

// Adds log lookups to the shared table fixture. The test plug-ins leave a line for calls such as
// load, init, open, close, exit and unload, so a test can check which calls reached a library and
// in what order.
class InputPlugins : public ReaderTableTest {
 protected:
  int index_of(const ReaderTable& table, const std::string& name) {
    for (int i = 0; i < table.reader_count(); ++i)
      if (table.reader(i).name == name) return i;
    return -1;
  }
  // Counts whole lines that equal the text, not lines that contain it.
  long count(const std::string& line) {
    const auto lines = log();
    return std::count(lines.begin(), lines.end(), line);
  }
};

TEST(PluginTexts, CopiesAreBoundedAndTerminated) {
  // A null text counts as empty. The limit is in bytes of text without the terminator: 255 of 255
  // are kept, and 300 are cut to 255.
  EXPECT_EQ(copy_plugin_text(nullptr, 255), "");
  EXPECT_EQ(copy_plugin_text("short", 255), "short");
  const std::string exact(255, 'a');
  EXPECT_EQ(copy_plugin_text(exact.c_str(), 255), exact);
  const std::string longer(300, 'b');
  EXPECT_EQ(copy_plugin_text(longer.c_str(), 255), std::string(255, 'b'));
  // "é" at bytes 254..255 would be split by a cut at 255: it goes whole.
  const std::string straddling = std::string(254, 'c') + "\xC3\xA9" + "dd";
  EXPECT_EQ(copy_plugin_text(straddling.c_str(), 255), std::string(254, 'c'));

  const std::string list = "Avi (*.avi)\0*.avi\0Mov\0*.mov\0\0"s;
  EXPECT_EQ(copy_plugin_filter(list.data(), 256), (std::vector<std::string>{"Avi (*.avi)", "*.avi", "Mov", "*.mov"}));
  // The list must end within its bytes: a string that runs past them is left out whole.
  EXPECT_EQ(copy_plugin_filter(list.data(), 18), (std::vector<std::string>{"Avi (*.avi)"}));
  // Joining and splitting must undo each other.
  EXPECT_EQ(split_filter(join_filter({"a", "*.b"})), (std::vector<std::string>{"a", "*.b"}));
}

TEST_F(InputPlugins, RegisteredFromTheFolderInNameOrderAfterBuiltins) {
  // Installed in reverse, so the order a, b in the table must come from the file names.
  install(ZENFIR_TEST_READER_B, "b_reader.zfi");
  install(ZENFIR_TEST_READER_A, "a_reader.zfi");
  install(ZENFIR_TEST_READER_NOEXPORT, "c_noexport.zfi");
  write_file(plugins_ / "d_garbage.zfi", "not a library");
  ReaderTable table;
  table.startup(config({fake_reader(0, {"Builtin", "Avi\0*.avi\0"s})}));
  // The built-in reader is number 0 and the two good plug-ins follow. The library without exports
  // and the file that is no library get no entry and do not stop the startup.
  ASSERT_EQ(table.reader_count(), 3);
  EXPECT_EQ(table.reader(1).name, "Test Reader A");
  EXPECT_EQ(table.reader(2).name, "Test Reader B");
  EXPECT_EQ(table.reader(1).filter, (std::vector<std::string>{"Test files (*.tst)", "*.tst"}));
  EXPECT_EQ(table.reader(1).information, "Test reader A version 1");
  EXPECT_TRUE(table.reader(1).has_config());
  EXPECT_FALSE(table.reader(2).has_config());
  EXPECT_EQ(table.reader(2).priority, 3);
  // Looked at, then unloaded again; func_init waits for the first use.
  EXPECT_EQ(count("A load"), 1);
  EXPECT_EQ(count("A unload"), 1);
  EXPECT_EQ(count("A init"), 0);
  EXPECT_FALSE(table.reader(1).loaded());
  // Only plug-ins are listed here, each with its file name, so the built-in reader is absent.
  EXPECT_EQ(table.list_plugins(), "Test reader A version 1 ( a_reader.zfi )\nTest reader B version 1 ( b_reader.zfi )\n");
  // Reader B has no settings and the built-in gets no entry, so one item remains. Its command is
  // the base plus the reader's number, here 1.
  const std::vector<ReaderMenuItem> menu{{kReaderSettingsCommandBase + 1, "Test Reader Aの設定"}};
  EXPECT_EQ(table.settings_menu_items(), menu);
}

TEST_F(InputPlugins, LoadedWhileOpenWithInitAndExitOncePerLoad) {
  install(ZENFIR_TEST_READER_A, "a_reader.zfi");
  ReaderTable table;
  table.startup(config());
  clear_log();
  // The upper-case extension must still reach a reader whose filter says *.tst.
  const std::string file = media("clip.TST");
  InputHandle* first = table.open(file);
  // The second open shares the library: the log below shows two opens but one load and one init.
  InputHandle* second = table.open(file);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(table.reader(0).open_count, 2);
  table.close(first);
  // One file is still open, so the library must stay. Closing the last one runs exit and then
  // unloads.
  EXPECT_TRUE(table.reader(0).loaded());
  table.close(second);
  EXPECT_FALSE(table.reader(0).loaded());
  EXPECT_EQ(log(), (std::vector<std::string>{"A load", "A init", "A open", "A open", "A close", "A close", "A exit",
                                             "A unload"}));
  // A file every reader refuses leaves nothing loaded behind.
  clear_log();
  EXPECT_EQ(table.open(media("refused.tst", "reject:A")), nullptr);
  // The load and init made for the attempt are undone in reverse order. No open is logged for the
  // refused file, so there is no close to match it.
  EXPECT_EQ(log(), (std::vector<std::string>{"A load", "A init", "A exit", "A unload"}));
}

TEST_F(InputPlugins, CacheIsUsedWhileTheFileIsUnchangedAndRewrittenWhenTouched) {
  const auto path = install(ZENFIR_TEST_READER_A, "a_reader.zfi");
  {
    // The first table fills the cache and is gone before the entry is inspected.
    ReaderTable table;
    table.startup(config());
  }
  const std::string section = "a_reader.zfi";
  EXPECT_EQ(ini_->get_string(section, "file", ""), path.string());
  EXPECT_EQ(ini_->get_string(section, "name", ""), "Test Reader A");
  // The NUL after each string is stored as a backslash, so the whole list fits in one text value.
  EXPECT_EQ(ini_->get_string(section, "filefilter", ""), "Test files (*.tst)\\*.tst\\");
  EXPECT_EQ(ini_->get_int(section, "flag", 0), INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO | INPUT_FLAG_HAS_CONFIG);
  // The check text ties the entry to the state of the file; when the two no longer agree at
  // startup, the entry is stale.
  EXPECT_EQ(ini_->get_string(section, "check", ""), plugin_check_text(path));

  // The cached name is what the table shows, and the library is not loaded to get it.
  ini_->set_string(section, "name", "Cached Name");
  // The library itself would answer Test Reader A, so the altered name tells where the text came
  // from, and the empty log confirms that nothing was loaded.
  clear_log();
  ReaderTable table;
  table.startup(config());
  ASSERT_EQ(table.reader_count(), 1);
  EXPECT_EQ(table.reader(0).name, "Cached Name");
  EXPECT_TRUE(table.reader(0).has_config());
  EXPECT_TRUE(log().empty());
  // The same table object is started again below, so it is shut down first.
  table.shutdown();

  // New last-write time: loaded again, entry rewritten.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(30));
  // The file is now 30 hours older, not newer, so the cache must look for a difference and not for
  // a later time.
  table.startup(config());
  EXPECT_EQ(table.reader(0).name, "Test Reader A");
  EXPECT_EQ(count("A load"), 1);
  EXPECT_EQ(ini_->get_string(section, "name", ""), "Test Reader A");
  EXPECT_EQ(ini_->get_string(section, "check", ""), plugin_check_text(path));
  table.shutdown();

  // A new size does the same.
  ini_->set_string(section, "name", "Cached Name");
  // Sixteen more bytes at the end change the size but leave the library loadable, so its real name
  // replaces the altered one.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) + 16);
  table.startup(config());
  EXPECT_EQ(table.reader(0).name, "Test Reader A");
}

TEST_F(InputPlugins, CacheOffLeavesTheSettingsAlone) {
  install(ZENFIR_TEST_READER_A, "a_reader.zfi");
  // Must be set before startup, which is where the cache is read and written.
  ini_->set_int("system", "plugincache", 0);
  ReaderTable table;
  table.startup(config());
  // The plug-in is still registered, with its details taken from the library; just the stored
  // section is missing.
  EXPECT_EQ(table.reader_count(), 1);
  EXPECT_FALSE(ini_->has_section("a_reader.zfi"));
}

TEST_F(InputPlugins, FaultInOpenAnsweredContinueTriesTheNextReader) {
  // The a_ prefix puts the faulting reader first, so it is tried before reader B.
  install(ZENFIR_TEST_READER_FAULT, "a_fault.zfi");
  install(ZENFIR_TEST_READER_B, "b_reader.zfi");
  ReaderTable table;
  table.startup(config());
  ASSERT_EQ(table.reader_count(), 2);
  InputHandle* slot = table.open(media("x.tst"));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(table.reader_name(slot), "Test Reader B");
  ASSERT_EQ(reports_.size(), 1u);
  // The report names both the table function and the reader in which the fault happened.
  EXPECT_NE(reports_[0].find("INPUT_PLUGIN_TABLE::func_open() [Faulting Reader]"), std::string::npos) << reports_[0];
  // The failed open must not be counted as an open file, or the count would never return to zero
  // and the library would stay loaded.
  EXPECT_EQ(table.reader(0).open_count, 0);
  EXPECT_FALSE(table.reader(0).loaded());
  table.close(slot);
}

TEST_F(InputPlugins, PluginsBeyondTheThirtySecondReaderAreNotRegistered) {
  std::vector<const BuiltinReader*> builtins;
  // The built-ins leave exactly two places for plug-ins.
  for (int i = 0; i < kMaxInputReaders - 2; ++i) builtins.push_back(fake_reader(i, {"R" + std::to_string(i), "All\0*.*\0"s}));
  install(ZENFIR_TEST_READER_A, "a.zfi");
  install(ZENFIR_TEST_READER_B, "b.zfi");
  // The same library under another file name is a separate plug-in, so c.zfi is a real candidate.
  // With a.zfi and b.zfi in the last two places, it and d.vfp are left out.
  install(ZENFIR_TEST_READER_A, "c.zfi");
  install(ZENFIR_TEST_VFAPI, "d.vfp");
  ReaderTable table;
  table.startup(config(builtins));
  ASSERT_EQ(table.reader_count(), kMaxInputReaders);
  EXPECT_EQ(table.reader(kMaxInputReaders - 1).path, plugins_ / "b.zfi");
  // Reading a plug-in's details would have stored a section for it.
  EXPECT_FALSE(ini_->has_section("c.zfi"));  // not even looked at
}

TEST_F(InputPlugins, OverlongTextsAreCut) {
  install(ZENFIR_TEST_READER_OVERLONG, "long.zfi");
  ReaderTable table;
  table.startup(config());
  ASSERT_EQ(table.reader_count(), 1);
  EXPECT_EQ(table.reader(0).name, std::string(255, 'N'));
  // The information ends one byte earlier than the name, so the two checks cannot share one
  // length.
  EXPECT_EQ(table.reader(0).information, std::string(254, 'i'));
  EXPECT_EQ(table.reader(0).filter, (std::vector<std::string>{"Long (*.lng)", "*.lng"}));
  // The name is stored in the cache as it was cut.
  EXPECT_EQ(ini_->get_string("long.zfi", "name", ""), std::string(255, 'N'));
}

TEST_F(InputPlugins, ReadsPassThroughWithinTheBufferTheyAreGiven) {
  install(ZENFIR_TEST_READER_A, "a_reader.zfi");
  ReaderTable table;
  table.startup(config());
  InputHandle* slot = table.open(media("x.tst"));
  ASSERT_NE(slot, nullptr);
  // Zeroed so that the format pointers are null unless get_info fills them in.
  INPUT_FILE_INFO info{};
  ASSERT_TRUE(table.get_info(slot, &info));
  EXPECT_EQ(info.frame_count, 10);
  ASSERT_NE(info.video_format, nullptr);
  EXPECT_EQ(info.video_format->biWidth, 8);
  ASSERT_NE(info.audio_format, nullptr);
  EXPECT_EQ(info.audio_format->nBlockAlign, 4);

  // 8 x 2 pixels of 24 bits: 48 bytes. A smaller buffer is refused before the plug-in writes.
  std::vector<unsigned char> buffer(64, 0xEE);
  // A row is 8 x 3 = 24 bytes, already a multiple of four, so two rows need 48 with no padding.
  // With 47 the call gives 0 and the 0xEE filler stays.
  EXPECT_EQ(table.read_video(slot, 3, buffer.data(), 47, 0, 0, 0), 0);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(table.read_video(slot, 3, buffer.data(), 48, 0, 0, 0), 48);
  EXPECT_EQ(buffer[47], 3);
  // The filler just past the last byte shows that the write stopped at the stated size.
  EXPECT_EQ(buffer[48], 0xEE);

  // 4-byte sample frames: 42 bytes hold 10 of them.
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  // 100 frames are asked for, but 42 / 4 = 10 whole frames fit. They fill bytes 0 to 39, and byte
  // 40 keeps its filler.
  EXPECT_EQ(table.read_audio(slot, 0, 100, buffer.data(), 42), 10);
  EXPECT_EQ(buffer[39], 39);
  EXPECT_EQ(buffer[40], 0xEE);
  // A negative count gives 0 and must not turn into a huge unsigned size.
  EXPECT_EQ(table.read_audio(slot, 0, -5, buffer.data(), 42), 0);

  EXPECT_TRUE(table.is_keyframe(slot, 10));
  EXPECT_FALSE(table.is_keyframe(slot, 11));
  EXPECT_EQ(table.get_audio_position(slot, 21), 42);
  table.close(slot);
}

TEST_F(InputPlugins, SettingsLoadAPluginJustForTheDialog) {
  install(ZENFIR_TEST_READER_A, "a_reader.zfi");
  ReaderTable table;
  table.startup(config());
  clear_log();
  // With no file open, the library is loaded for the dialog and released afterwards, with init and
  // exit around it.
  table.config(nullptr, 0);
  EXPECT_EQ(log(), (std::vector<std::string>{"A load", "A init", "A config", "A exit", "A unload"}));
  // While a file is open the loaded library is used as it is.
  InputHandle* slot = table.open(media("x.tst"));
  clear_log();
  // The base plus 0 addresses reader 0. The open file keeps the library loaded, so there is
  // neither a second init nor an unload that would pull the code from under the open handle.
  EXPECT_TRUE(table.run_settings_command(kReaderSettingsCommandBase, nullptr));
  EXPECT_EQ(log(), (std::vector<std::string>{"A config"}));
  table.close(slot);
}

}  // namespace
}  // namespace zenfir::test
