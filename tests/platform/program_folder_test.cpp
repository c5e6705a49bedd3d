#include "platform/program_folder.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

namespace zenfir {
namespace {

using test::TempDir;

// Sets or clears an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // a change of the environment.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value unsets the variable, while "" sets it to an empty string; the tests need both.
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer, so the name must outlive this object; the callers pass literals.
  const char* name_;
  // Empty when the variable was not set, which the destructor must tell apart from a variable set
  // to "".
  std::optional<std::string> old_;
};

TEST(ProgramFolder, IsTheExecutablesFolder) {
  EXPECT_EQ(executable_path().filename(), "zenfir_test_platform");
  EXPECT_TRUE(program_folder().is_absolute());
  EXPECT_EQ(program_folder(), executable_path().parent_path());
}

TEST(SettingsFolder, FollowsHomeThenProgramFolderThenConfigFolder) {
  TempDir dir;
  const auto writable_program = dir.path() / "bin";
  std::filesystem::create_directory(writable_program);
  const auto missing_program = dir.path() / "not_there";  // stands for a folder we cannot write
  const std::string home = (dir.path() / "home").string();
  const std::string xdg = (dir.path() / "xdg").string();

  const struct {
    const char* label;
    SettingsFolderSources sources;
    std::filesystem::path expected;
  } cases[] = {
      {"home wins", {(dir.path() / "zh").string(), writable_program, xdg, home}, dir.path() / "zh"},
      {"writable program folder", {"", writable_program, xdg, home}, writable_program},
      {"config folder", {"", missing_program, xdg, home}, dir.path() / "xdg" / "zenfir"},
      {"no config variable", {"", missing_program, "", home}, dir.path() / "home" / ".config" / "zenfir"},
      {"relative config variable ignored", {"", missing_program, "rel/xdg", home},
       dir.path() / "home" / ".config" / "zenfir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto folder = resolve_settings_folder(c.sources);
    EXPECT_EQ(folder, c.expected);
    // The "zh", "xdg" and "home" folders do not exist beforehand, so this also shows that missing
    // parents are created.
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << "not created";
  }
  // Trying a candidate that is then passed over must not leave a folder behind.
  EXPECT_FALSE(std::filesystem::exists(missing_program));
}

TEST(SettingsFolder, ReadsTheEnvironment) {
  TempDir dir;
  {
    ScopedEnv env("ZENFIR_HOME", (dir.path() / "new" / "home").c_str());
    EXPECT_EQ(settings_folder(), dir.path() / "new" / "home");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "new" / "home"));
    EXPECT_EQ(settings_file("zenfir.sav"), dir.path() / "new" / "home" / "zenfir.sav");
  }
  {
    // A relative home is made absolute so that a later change of folder cannot move it.
    const auto old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ScopedEnv env("ZENFIR_HOME", "relative_home");
    const auto folder = settings_folder();
    // The answer is compared after moving back, when a path that was still relative would no
    // longer match.
    std::filesystem::current_path(old_cwd);
    EXPECT_EQ(folder, dir.path() / "relative_home");
  }
  {
    // The test executable's folder is writable, so it is the settings folder.
    ScopedEnv env("ZENFIR_HOME", nullptr);
    EXPECT_EQ(settings_folder(), program_folder());
  }
  {
    ScopedEnv env("ZENFIR_HOME", "");
    // An empty variable counts as unset and does not name the current folder.
    EXPECT_EQ(settings_folder(), program_folder());
  }
}

TEST(PluginFolders, AreAbsoluteExistingAndListedOnce) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "home" / "plugins");
  std::filesystem::create_directory_symlink(dir.path() / "home", dir.path() / "link");
  {
    ScopedEnv env("ZENFIR_HOME", (dir.path() / "home").c_str());
    auto folders = plugin_folders();
    ASSERT_FALSE(folders.empty());
    // The order matters here: the program's folder comes first and the plugins folder of the
    // settings folder last.
    EXPECT_EQ(folders.front(), program_folder());
    EXPECT_EQ(folders.back(), dir.path() / "home" / "plugins");
    for (const auto& f : folders) EXPECT_TRUE(f.is_absolute()) << f;
  }
  {
    // Without a plugins folder in the settings folder, nothing is listed for it.
    ScopedEnv env("ZENFIR_HOME", (dir.path() / "home" / "plugins").c_str());
    for (const auto& f : plugin_folders()) EXPECT_NE(f, dir.path() / "home" / "plugins" / "plugins");
  }
  {
    // The settings folder reached through a link is still the same folder as the program's.
    const auto program_plugins = program_folder() / "plugins";
    // True only if this call created the folder, so a plugins folder that was there before is not
    // removed below.
    const bool made = std::filesystem::create_directory(program_plugins);
    const auto link = dir.path() / "program_link";
    std::filesystem::create_directory_symlink(program_folder(), link);
    ScopedEnv env("ZENFIR_HOME", link.c_str());
    auto folders = plugin_folders();
    if (made) std::filesystem::remove(program_plugins);
    std::set<std::filesystem::path> resolved;
    // Resolves the link so that two spellings of one folder become equal. The weak form is needed
    // because the plugins folder may already have been removed, and it accepts a missing tail.
    for (const auto& f : folders) resolved.insert(std::filesystem::weakly_canonical(f));
    EXPECT_EQ(resolved.size(), folders.size());
    // The program folder and one plugins folder. Comparing by spelling alone would list the
    // plugins folder a second time through the link.
    EXPECT_EQ(folders.size(), 2u);
  }
}

}  // namespace
}  // namespace zenfir

namespace zenfir {
namespace {

TEST(InstalledLayout, FoundFromTheProgramsOwnPlace) {
  test::TempDir dir;
  const auto prefix = dir.path() / "opt" / "zf";
  std::filesystem::create_directories(prefix / "bin");
  // A build tree: no data folder beside it.
  EXPECT_FALSE(installed_layout_for(prefix / "bin", "bin", "share", "lib"));
  std::filesystem::create_directories(prefix / "share" / "zenfir");
  const auto layout = installed_layout_for(prefix / "bin", "bin", "share", "lib/x86_64-linux-gnu");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->prefix, prefix);
  EXPECT_EQ(layout->data_folder, prefix / "share" / "zenfir");
  EXPECT_EQ(layout->plugin_folder, prefix / "lib" / "x86_64-linux-gnu" / "zenfir" / "plugins");
  // The binary folder must be the one the install rules name.
  EXPECT_FALSE(installed_layout_for(prefix / "share", "bin", "share", "lib"));
  std::filesystem::create_directories(dir.path() / "p2" / "usr" / "bin");
  std::filesystem::create_directories(dir.path() / "p2" / "share" / "zenfir");
  const auto deep = installed_layout_for(dir.path() / "p2" / "usr" / "bin", "usr/bin", "share", "lib");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->prefix, dir.path() / "p2");
}

// The frame-server library finds the program it belongs to, installed or in a build tree,
// and the program finds its library the same way.
TEST(InstalledLayout, TheFrameServerLibraryAndItsProgramFindEachOther) {
  test::TempDir dir;
  const auto prefix = dir.path() / "opt" / "zf";
  const auto libdir = std::filesystem::path("lib") / "x86_64-linux-gnu";
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(prefix / libdir / "zenfir");
  std::filesystem::create_directories(prefix / "share" / "zenfir");
  test::write_file(prefix / "bin" / "zenfir", "");
  const auto installed_library = prefix / libdir / "zenfir" / "zenfir.vfp";
  EXPECT_EQ(program_of_frame_server_library(installed_library, "bin", libdir), prefix / "bin" / "zenfir");
  const auto layout = installed_layout_for(prefix / "bin", "bin", "share", libdir);
  ASSERT_TRUE(layout);
  EXPECT_EQ(frame_server_library_of(prefix / "bin" / "zenfir", layout), installed_library);
  // A build tree (or a library somewhere else): the program beside it.
  const auto build = dir.path() / "build" / "bin";
  EXPECT_EQ(program_of_frame_server_library(build / "zenfir.vfp", "bin", libdir), build / "zenfir");
  EXPECT_EQ(frame_server_library_of(build / "zenfir", std::nullopt), build / "zenfir.vfp");
  // A library folder that is not the install rules' one, or no program there.
  EXPECT_EQ(program_of_frame_server_library(prefix / "lib" / "zenfir" / "zenfir.vfp", "bin", libdir),
            prefix / "lib" / "zenfir" / "zenfir");
  std::filesystem::remove(prefix / "bin" / "zenfir");
  EXPECT_EQ(program_of_frame_server_library(installed_library, "bin", libdir), prefix / libdir / "zenfir" / "zenfir");
}

TEST(InstalledLayout, TheBuildTreeKeepsItsPartsBesideTheProgram) {
  // The tests run from the build tree.
  EXPECT_FALSE(installed_layout());
}

TEST(SettingsFolder, AnInstalledProgramUsesTheConfigFolderEvenWhenItsFolderIsWritable) {
  test::TempDir dir;
  SettingsFolderSources sources;
  sources.program_folder = dir.path();
  sources.xdg_config_home = (dir.path() / "xdg").string();
  sources.home = dir.path().string();
  sources.installed = true;
  EXPECT_EQ(resolve_settings_folder(sources), dir.path() / "xdg" / "zenfir");
}

}  // namespace
}  // namespace zenfir
