/*
 * Exercises the plug-in loader on real files: which files a folder scan finds and in what order,
 * calls of exports under a guard, the information cache, and who keeps a library loaded. The test
 * libraries append a note to an environment variable from their constructor and destructor, so a
 * test can read back exactly what was loaded and unloaded, and when. Most tests copy the libraries
 * into a temporary folder first and work on the copies. The variable belongs to the whole process,
 * so it has to be cleared wherever older notes would blur what is being checked.
 */
#include "core/plugin_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "sdk/zenfir_output.h"
#include "support/temp_dir.h"
#include "support/fault_reports.h"

namespace zenfir::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEvents = "ZENFIR_LOADER_TEST_EVENTS";

// Takes the bare name of a test library, such as "output", "noexport" or "fault", and gives the
// path of the built file, not of a copy.
fs::path test_library(std::string_view name) {
  return fs::path(ZENFIR_LOADER_TEST_PLUGINS) / (std::string(name) + ".zfo");
}

// What the test libraries noted: "+name;" when loaded, "-name;" when unloaded.
std::string events() {
  // getenv gives null while the variable is unset, which here means that nothing has been noted; a
  // std::string must not be built from null.
  const char* text = std::getenv(kEvents);
  return text ? text : "";
}

bool is_loaded(const fs::path& path) {
  // RTLD_NOLOAD loads nothing: it gives a handle only if the library is already in the process.
  // That handle counts as one more reference, so it must be closed again, or asking would itself
  // keep the library loaded.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}


// The name an output plug-in gives in its table, read the way a host reads it.
std::optional<PluginCacheEntry> told_by_output_plugin(Library& library) {
  // Stays empty if the export is missing, if the call is abandoned on a fault, or if the table is
  // null; callers see all three as "told nothing".
  std::optional<PluginCacheEntry> told;
  call_plugin_export<OUTPUT_PLUGIN_TABLE*()>(library, ZF_EXPORT_GET_OUTPUT_PLUGIN_TABLE, "GetOutputPluginTable()",
                                             [&](auto* get_table) {
                                               const OUTPUT_PLUGIN_TABLE* table = get_table();
                                               if (table) told = PluginCacheEntry{{}, 0, table->name, {}, {}};
                                             });
  return told;
}

class PluginLoaderTest : public ::testing::Test {
 protected:
  // Cleared on both sides of a test, because the libraries append to whatever the variable already
  // holds.
  void SetUp() override { unsetenv(kEvents); }
  void TearDown() override { unsetenv(kEvents); }

  // A test library copied to `relative` in the folder.
  fs::path place(std::string_view library, const fs::path& relative) {
    // Working on a copy lets a test change the file's time or ask whether this very file is loaded
    // without touching the built library.
    const fs::path to = dir_.path() / relative;
    fs::create_directories(to.parent_path());
    fs::copy_file(test_library(library), to, fs::copy_options::overwrite_existing);
    return to;
  }
  // A file that is no library.
  fs::path text(const fs::path& relative, std::string_view bytes = "not a library") {
    const fs::path to = dir_.path() / relative;
    fs::create_directories(to.parent_path());
    write_file(to, bytes);
    return to;
  }

  TempDir dir_;
};

TEST_F(PluginLoaderTest, ProgramFoldersComeFirstThenPluginsSubFoldersThenExtraFolders) {
  const fs::path program = dir_.path() / "program";
  text("program/a.zff");
  text("program/not_plugins/x.zff");  // the program folder's own sub-folders are not searched
  text("program/plugins/sub/b.zff");
  text("program/plugins/.hidden/c.zff");
  text("program/plugins/d.ZFF");
  text("program/plugins/d.zffx");
  fs::create_directories(program / "plugins" / "folder.zff");
  text("extra/e.zff");
  text("extra/inner/f.zff");
  // Another extension than the one scanned for, so it must not turn up, just like "d.zffx" above.
  text("extra/a.zfc");
  // The program's own "plugins" given again is not searched twice.
  const std::vector<fs::path> extra{dir_.path() / "extra", program / "plugins" / "." / ""};
  const auto folders = program_plugin_folders(program, extra);
  const auto files = scan_plugin_files({kFilterPluginExtension, folders, PluginFileOrder::listing});
  // The order matters as well as the content: in a plug-in folder the files of sub-folders come
  // before the folder's own, so "sub/b.zff" precedes "d.ZFF" and "inner/f.zff" precedes "e.zff".
  // The extension matches in either case, while the hidden folder and the directory named
  // "folder.zff" give nothing. The second field is the sub-folder's name, empty for files directly
  // in a folder.
  const std::vector<PluginFile> expected{
      {program / "a.zff", ""},
      {program / "plugins" / "sub" / "b.zff", "sub"},
      {program / "plugins" / "d.ZFF", ""},
      {dir_.path() / "extra" / "inner" / "f.zff", "inner"},
      {dir_.path() / "extra" / "e.zff", ""},
  };
  EXPECT_EQ(files, expected);
}

TEST_F(PluginLoaderTest, ByNameEachFolderIsSortedAndTheFoldersKeepTheirOrder) {
  for (const char* name : {"z.zfi", "a.zfi", "M.zfi", "sub/b.zfi"}) text(fs::path("one") / name);
  text("two/b.zfi");
  // "two" is given before "one" to show that sorting does not reach across folders; the missing
  // folder is passed over without stopping the scan.
  const std::vector<fs::path> given{dir_.path() / "two", dir_.path() / "missing", dir_.path() / "one"};
  std::vector<fs::path> paths;
  for (const PluginFile& file :
       scan_plugin_files({kInputPluginExtension, plain_plugin_folders(given), PluginFileOrder::by_name})) {
    EXPECT_EQ(file.subfolder, "");
    paths.push_back(file.path);
  }
  const fs::path one = dir_.path() / "one";
  // Names sort with capitals first, so "M.zfi" comes before "a.zfi". "sub/b.zfi" is absent because
  // plain folders are searched without their sub-folders.
  EXPECT_EQ(paths, (std::vector<fs::path>{dir_.path() / "two" / "b.zfi", one / "M.zfi", one / "a.zfi", one / "z.zfi"}));
}

TEST_F(PluginLoaderTest, RelativeFoldersGiveAbsolutePaths) {
  text("rel/p.zfo");
  // The current folder is shared by the whole process, so it is put back before the first ASSERT,
  // which could leave the test early.
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  const auto files = scan_plugin_files({kOutputPluginExtension, plain_plugin_folders(std::vector<fs::path>{"rel"})});
  fs::current_path(before);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].path.is_absolute());
  // Asks whether both paths lead to the same file, so a different spelling of the temporary folder
  // does not matter.
  EXPECT_TRUE(fs::equivalent(files[0].path, dir_.path() / "rel" / "p.zfo"));
}

TEST_F(PluginLoaderTest, ExportsAreCalledUnderTheGuardAndTheirAbsenceIsTold) {
  struct Case {
    const char* library;
    ExportCall expected;
    bool body_ran_to_end;
  };
  for (const Case& c : {Case{"output", ExportCall::done, true}, Case{"noexport", ExportCall::missing, false},
                        Case{"fault", ExportCall::abandoned, false}}) {
    // Made anew for each case, so the number of reports checked below belongs to this case alone.
    FaultReports reports;
    PluginLibrary library = open_plugin_library(test_library(c.library));
    ASSERT_NE(library, nullptr) << c.library;
    // Set only after the export has returned and its table has been read, so it stays false both
    // when the body is not entered and when the export faults inside it.
    bool ran_to_end = false;
    std::string name;
    const ExportCall call = call_plugin_export<OUTPUT_PLUGIN_TABLE*()>(
        *library, ZF_EXPORT_GET_OUTPUT_PLUGIN_TABLE, "GetOutputPluginTable()", [&](auto* get_table) {
          name = get_table()->name;
          ran_to_end = true;
        });
    EXPECT_EQ(call, c.expected) << c.library;
    EXPECT_EQ(ran_to_end, c.body_ran_to_end) << c.library;
    if (c.expected == ExportCall::done) {
      EXPECT_EQ(name, "Loader test output");
    }
    if (c.expected == ExportCall::abandoned) {
      // The report names the call and, as the plug-in has told no name, its file.
      ASSERT_EQ(reports.texts.size(), 1u);
      EXPECT_NE(reports.texts[0].find("GetOutputPluginTable() [fault.zfo]"), std::string::npos) << reports.texts[0];
    } else {
      EXPECT_TRUE(reports.texts.empty()) << c.library;
    }
  }
}

TEST_F(PluginLoaderTest, AGuardNameGivenReplacesTheFileNameEvenWhenEmpty) {
  PluginLibrary library = open_plugin_library(test_library("fault"));
  ASSERT_NE(library, nullptr);
  // An empty name still counts as given: the second round expects the note to end in "[]", not in
  // the file name. Both rounds use the same library, so a call abandoned on a fault must not
  // prevent the next one.
  for (std::string_view told : {"Told name", ""}) {
    FaultReports reports;
    call_plugin_export<OUTPUT_PLUGIN_TABLE*()>(
        *library, ZF_EXPORT_GET_OUTPUT_PLUGIN_TABLE, "OUTPUT_PLUGIN_TABLE::func_init()",
        [&](auto* get_table) { get_table(); }, told);
    ASSERT_EQ(reports.texts.size(), 1u);
    const std::string note = "OUTPUT_PLUGIN_TABLE::func_init() [" + std::string(told) + "]";
    EXPECT_NE(reports.texts[0].find(note), std::string::npos) << reports.texts[0];
  }
}

TEST_F(PluginLoaderTest, WhatDoesNotLoadGivesNoLibrary) {
  EXPECT_EQ(open_plugin_library(text("garbage.zfo")), nullptr);
  EXPECT_EQ(open_plugin_library(dir_.path() / "missing.zfo"), nullptr);
  PluginSet set;
  // The file written by the first check is still there, so this is a file that exists but cannot
  // be loaded; the set must not keep an entry for it.
  EXPECT_EQ(set.load(dir_.path() / "garbage.zfo"), nullptr);
  EXPECT_TRUE(set.empty());
}

TEST_F(PluginLoaderTest, TheModuleHandleIsThatOfTheLoadedLibrary) {
  EXPECT_EQ(library_module_handle(Library()), nullptr);
  PluginLibrary library = open_plugin_library(test_library("output"));
  ASSERT_NE(library, nullptr);
  void* module = library_module_handle(*library);
  ASSERT_NE(module, nullptr);
  // The same symbol address through both routes shows that the handle belongs to this library and
  // not to some other module.
  EXPECT_EQ(dlsym(module, ZF_EXPORT_GET_OUTPUT_PLUGIN_TABLE), library->symbol(ZF_EXPORT_GET_OUTPUT_PLUGIN_TABLE));
  // Asking took no reference of its own: the library still goes with its owner.
  library.reset();
  EXPECT_FALSE(is_loaded(test_library("output")));
}

TEST_F(PluginLoaderTest, SharedLibraryIsUnloadedWithItsLastOwner) {
  const fs::path path = place("output", "plugins/output.zfo");
  PluginLibrary first = open_plugin_library(path);
  ASSERT_NE(first, nullptr);
  // Copying shares the ownership and does not load again, which is why only one "+output;" is
  // expected at the end.
  PluginLibrary second = first;
  first.reset();
  EXPECT_TRUE(is_loaded(path));
  second.reset();
  EXPECT_FALSE(is_loaded(path));
  EXPECT_EQ(events(), "+output;-output;");
}

TEST_F(PluginLoaderTest, ACachedEntryIsTakenWithoutLoadingUntilTheFileChanges) {
  const fs::path path = place("output", "plugins/output.zfo");
  IniFile ini;
  PluginCache cache(ini);
  int reads = 0;
  auto read = [&](Library& library) {
    // Counts the real reads; a result served from the cache must leave the number as it was.
    ++reads;
    return told_by_output_plugin(library);
  };

  auto first = library_information(path, &cache, read);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->from_cache);
  EXPECT_EQ(first->entry.name, "Loader test output");
  // Loaded just to be read, and unloaded again.
  EXPECT_EQ(events(), "+output;-output;");
  // The cache keeps its entries in the ini object, in a section named after the plug-in's file, so
  // the test can look there directly.
  EXPECT_EQ(ini.get_string("output.zfo", "file", ""), path.string());

  // Emptied so that the check for no events below proves that the second call did not load the
  // library.
  unsetenv(kEvents);
  auto second = library_information(path, &cache, read);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->from_cache);
  EXPECT_EQ(second->entry.name, "Loader test output");
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(events(), "");

  // A new time makes the entry stale: the library is read again and the entry rewritten.
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
  auto third = library_information(path, &cache, read);
  ASSERT_TRUE(third);
  EXPECT_FALSE(third->from_cache);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(events(), "+output;-output;");
  EXPECT_EQ(ini.get_string("output.zfo", "check", ""), plugin_check_text(path));
}

TEST_F(PluginLoaderTest, WithoutCacheEveryCallReadsAndNothingIsKept) {
  const fs::path path = place("output", "plugins/output.zfo");
  const fs::path bare = place("noexport", "plugins/noexport.zfo");
  IniFile ini;
  PluginCache cache(ini);
  for (int round = 0; round < 2; ++round) {
    auto told = library_information(path, nullptr, told_by_output_plugin);
    ASSERT_TRUE(told);
    EXPECT_FALSE(told->from_cache);
  }
  // One load and one unload for each of the two rounds: with no cache to ask, the library is
  // opened every time and not held in between.
  EXPECT_EQ(events(), "+output;-output;+output;-output;");
  // A library that tells nothing leaves no entry either.
  EXPECT_FALSE(library_information(bare, &cache, told_by_output_plugin));
  EXPECT_FALSE(library_information(text("plugins/garbage.zfo"), &cache, told_by_output_plugin));
  // This library was read with a null cache, so nothing about it may have reached the ini object.
  EXPECT_FALSE(ini.find("output.zfo", "file"));
  EXPECT_FALSE(ini.find("noexport.zfo", "file"));
  EXPECT_FALSE(ini.find("garbage.zfo", "file"));
}

TEST_F(PluginLoaderTest, LanguageFilesAreListedAndCachedButNeverLoaded) {
  const fs::path program = dir_.path() / "program";
  // A language file that is a real library would note its loading.
  const fs::path library_like = place("output", "program/plugins/c_library.zfl");
  text("program/plugins/b.zfl", "strings of b");
  text("program/a.zfl", "strings of a");
  text("program/plugins/not_a_language.zfo");
  const std::vector<fs::path> folders{program, program / "plugins"};
  const auto paths = scan_language_files(folders);
  EXPECT_EQ(paths, (std::vector<fs::path>{program / "a.zfl", program / "plugins" / "b.zfl", library_like}));

  IniFile ini;
  PluginCache cache(ini);
  int reads = 0;
  auto read_strings = [&](const fs::path& path) {
    // Gives back a reader instead of reading at once, so the file is opened only if
    // plugin_information calls it. The path is captured by value, so the reader holds its own
    // copy.
    return [&reads, path]() -> std::optional<PluginCacheEntry> {
      ++reads;
      // What a resource reader would take from the file; a library's bytes are no text.
      const std::string strings = read_file(path);
      // rfind with position 0 gives 0 only if the text starts with "strings", and that 0 selects
      // the text itself. "strings of a" is kept whole; the library's bytes give a non-zero result
      // and are replaced by an empty string.
      return PluginCacheEntry{{}, 0x411, path.filename().string(), {}, strings.rfind("strings", 0) ? "" : strings};
    };
  };
  for (int round = 0; round < 2; ++round)
    for (const fs::path& path : paths) {
      auto told = plugin_information(path, &cache, read_strings(path));
      ASSERT_TRUE(told);
      EXPECT_EQ(told->from_cache, round == 1);
      EXPECT_EQ(told->entry.flag, 0x411);
    }
  // Three files over two rounds: the first round reads each once, the second takes all of them
  // from the cache.
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(ini.get_string("a.zfl", "information", ""), "strings of a");
  EXPECT_EQ(events(), "");
  EXPECT_FALSE(is_loaded(library_like));
}

TEST_F(PluginLoaderTest, APluginSetHoldsEachLibraryOnceAndUnloadsInLoadOrder) {
  const fs::path output = place("output", "plugins/output.zfo");
  const fs::path bare = place("noexport", "plugins/noexport.zfo");
  const fs::path fault = place("fault", "plugins/fault.zfo");
  {
    // Lives in an inner block so that the unloading done by its destructor can be checked after
    // the block.
    PluginSet set;
    Library* library = set.load(output);
    ASSERT_NE(library, nullptr);
    // A path already held gives null, not the existing library; find is the way to get that one.
    EXPECT_EQ(set.load(output), nullptr);
    EXPECT_EQ(set.find(output), library);
    auto told = told_by_output_plugin(*library);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->name, "Loader test output");
    ASSERT_NE(set.load(bare), nullptr);
    Library* third = set.load(fault);
    ASSERT_NE(third, nullptr);
    // Loading does not depend on the export: the library without it and the one whose export
    // faults are held like the first.
    EXPECT_EQ(set.size(), 3u);
    // One that gave nothing usable goes at once.
    set.unload(set.find(bare));
    EXPECT_EQ(set.find(bare), nullptr);
    EXPECT_FALSE(is_loaded(bare));
    EXPECT_EQ(events(), "+output;+noexport;+fault;-noexport;");
    // Leaves only what the set's destructor causes to be noted for the check after the block.
    unsetenv(kEvents);
  }
  // The libraries still held go in the order they were loaded, first in first out; "noexport" is
  // missing here because it was unloaded earlier.
  EXPECT_EQ(events(), "-output;-fault;");
  EXPECT_FALSE(is_loaded(output));
  EXPECT_FALSE(is_loaded(fault));
}

TEST_F(PluginLoaderTest, MovingASetKeepsItsLibrariesAndReplacingOneUnloadsThem) {
  const fs::path output = place("output", "plugins/output.zfo");
  const fs::path bare = place("noexport", "plugins/noexport.zfo");
  PluginSet first;
  ASSERT_NE(first.load(output), nullptr);
  PluginSet moved = std::move(first);
  EXPECT_TRUE(is_loaded(output));
  PluginSet other;
  ASSERT_NE(other.load(bare), nullptr);
  // The target already holds "output": taking over the other set's library must first or last
  // release its own, and "noexport" must stay loaded throughout the handover.
  moved = std::move(other);
  EXPECT_FALSE(is_loaded(output));
  EXPECT_TRUE(is_loaded(bare));
  moved.clear();
  EXPECT_FALSE(is_loaded(bare));
}

}  // namespace
}  // namespace zenfir::test
