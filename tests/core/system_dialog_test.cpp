/*
 * Tests the system settings dialog without showing one. Settings are turned into numbered edit,
 * check and text slots, the tests change slots as a user would, and applying them writes to an ini
 * object and updates the running settings. Some values take effect at once, while others go only
 * to the ini object and wait for the next start. Hooks record the side effects, and a run hook
 * takes the place of the dialog itself.
 */
#include "core/system_dialog.h"

#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/settings.h"
#include "resources/resource_ids.h"

namespace zenfir {
namespace {

// Sets the two features that decide whether the sse and sse2 boxes are available, so the tests do
// not depend on the real processor.
CpuFeatures cpu_with(bool sse, bool sse2) {
  CpuFeatures cpu;
  cpu.sse = sse;
  cpu.sse2 = sse2;
  return cpu;
}

TEST(SystemDialog, ControlsShowTheValues) {
  SystemSettings running;
  // These values are set before the copy, so running and stored agree on them.
  running.moveA = 7;
  running.multithread = 4;
  running.windowsnap = 1;
  running.finishsound = "/s/done.wav";
  SystemSettings stored = running;
  stored.width = 1920;  // changed for the next start
  stored.yuy2mode = 1;

  const DialogSlots slots = system_dialog_slots(running, stored, cpu_with(true, true));
  EXPECT_EQ(slots.edit[0], 1920);
  EXPECT_EQ(slots.edit[1], 1088);
  EXPECT_EQ(slots.edit[2], 320000);
  EXPECT_EQ(slots.edit[3], 8);
  EXPECT_EQ(slots.edit[5], 7);
  EXPECT_EQ(slots.edit[8], 8991);
  EXPECT_EQ(slots.edit[9], 4096);
  EXPECT_EQ(slots.edit[10], 4);
  EXPECT_EQ(slots.check[5], 1);   // yuy2mode as stored
  EXPECT_EQ(slots.check[22], 1);  // windowsnap
  EXPECT_EQ(slots.check[19], 1);  // openprojectzfp default
  // A check slot of -1 marks a box that is not available, as distinct from 0 for one that is
  // cleared.
  EXPECT_EQ(slots.check[16], -1); // no executable-header switch here
  EXPECT_EQ(slots.text[1], "%p");
  EXPECT_EQ(slots.text[2], "/s/done.wav");
  EXPECT_EQ(slots.text[4], running.fpslist);
  EXPECT_EQ(slots.check[6], 1);
  EXPECT_EQ(slots.check[7], 1);

  // Same settings, different processor: only the sse2 box changes to -1, so availability comes
  // from the processor and not from the stored value.
  const DialogSlots no_sse2 = system_dialog_slots(running, stored, cpu_with(true, false));
  EXPECT_EQ(no_sse2.check[6], 1);
  EXPECT_EQ(no_sse2.check[7], -1);
}

TEST(SystemDialog, OkWritesEverythingButChangesOnlyTheAtOnceValues) {
  IniFile ini;
  SystemSettings running;
  const CpuFeatures cpu = cpu_with(true, false);
  running.sse2 = 0;
  // Running and stored are the same object here, so every difference applied later comes from the
  // slots changed below.
  DialogSlots slots = system_dialog_slots(running, running, cpu);
  slots.edit[0] = 1281;   // width: restart
  // Below the accepted range: 500 is read back from the ini object as 1024.
  slots.edit[2] = 500;    // frame: restart
  slots.edit[5] = -15;    // moveA: at once
  slots.edit[9] = 1024;   // saveunitsize
  slots.check[3] = 0;     // startframe: restart
  slots.check[20] = 1;    // closedialog: at once
  slots.check[7] = 1;     // sse2 box: the processor lacks it, so it is not taken
  slots.set_text(4, "*,25,50");

  std::vector<std::string> events;
  SystemDialogHooks hooks;
  hooks.set_page_step = [&](int step) { events.push_back("page " + std::to_string(step)); };
  hooks.restart_workers = [&](int, bool) { events.push_back("restart"); };
  hooks.parse_fpslist = [&](const std::string& list) { events.push_back("fps " + list); };
  hooks.register_frame_server = [&](bool on) { events.push_back(on ? "vfp on" : "vfp off"); };
  hooks.refresh_display = [&] { events.push_back("refresh"); };
  apply_system_dialog(slots, ini, running, cpu, 4, hooks);

  // The whole list is compared, so an extra call would fail too. A moveA of -15 arrives as a page
  // step of 15, and "restart" is missing because the thread settings were not touched.
  EXPECT_EQ(events, (std::vector<std::string>{"page 15", "fps *,25,50", "vfp on", "refresh"}));
  // Restart-only: in the file (as the next start will read them), not in the running values.
  EXPECT_EQ(ini.get_int("system", "width", 0), 1288);
  EXPECT_EQ(ini.get_int("system", "frame", 0), 1024);
  // The fallback is 9 because the expected value is 0; with a fallback of 0 a missing key would
  // pass unnoticed.
  EXPECT_EQ(ini.get_int("system", "startframe", 9), 0);
  EXPECT_EQ(running.width, 1920);
  EXPECT_EQ(running.startframe, 1);
  // At once: both.
  EXPECT_EQ(running.moveA, -15);
  EXPECT_EQ(ini.get_int("system", "moveA", 0), -15);
  EXPECT_EQ(running.saveunitsize, 1024);
  EXPECT_EQ(running.closedialog, 1);
  EXPECT_EQ(ini.get_int("system", "closedialog", 0), 1);
  EXPECT_EQ(running.fpslist, "*,25,50");
  EXPECT_EQ(running.sse2, 0);
  // An unavailable box leaves no key at all, so the ini object does not record a choice the user
  // could not make.
  EXPECT_FALSE(ini.find("system", "sse2"));
  EXPECT_EQ(ini.get_int("system", "sse", 0), 1);
  // Unchanged thread settings are not written.
  EXPECT_FALSE(ini.find("system", "multithread"));
}

TEST(SystemDialog, ChangedThreadSettingsRestartTheWorkers) {
  struct Case {
    int typed;
    int separate;
    int expected_setting;
    int expected_threads;
    bool restart;
  };
  // Typed values are limited before use: 100 becomes 64 for both the setting and the thread count.
  // -5 becomes 0 in the setting, which the processor count of 6 passed below turns into 6 threads.
  const Case cases[] = {
      {0, 0, 0, 0, false},   // unchanged
      {100, 0, 64, 64, true},
      {-5, 1, 0, 6, true},   // back to automatic, with processors bound: one per processor
      {3, 0, 3, 3, true},
  };
  for (const Case& c : cases) {
    IniFile ini;
    SystemSettings running;
    DialogSlots slots = system_dialog_slots(running, running, cpu_with(true, true));
    slots.edit[10] = c.typed;
    slots.check[17] = c.separate;
    // Stays empty unless the hook runs, which separates "not restarted" from a restart with
    // particular arguments.
    std::optional<std::pair<int, bool>> restarted;
    SystemDialogHooks hooks;
    hooks.restart_workers = [&](int n, bool separate) { restarted = {n, separate}; };
    apply_system_dialog(slots, ini, running, cpu_with(true, true), 6, hooks);
    EXPECT_EQ(restarted.has_value(), c.restart) << c.typed;
    EXPECT_EQ(running.multithread, c.expected_setting) << c.typed;
    if (restarted) {
      EXPECT_EQ(restarted->first, c.expected_threads) << c.typed;
      EXPECT_EQ(restarted->second, c.separate != 0);
      // The fallback of -1 cannot be confused with the automatic setting 0, so the key must really
      // have been written.
      EXPECT_EQ(ini.get_int("system", "multithread", -1), c.expected_setting);
    }
  }
}

TEST(SystemDialog, RunAppliesOnlyOnOkAndBrowseFillsTheText) {
  IniFile ini;
  SystemSettings running;
  SystemDialogHooks hooks;
  // Receives the current text of the field. It is empty here, so the chooser supplies a new path.
  hooks.browse_finish_sound = [](const std::string& current) -> std::optional<std::string> {
    return current.empty() ? "/s/new.wav" : current;
  };
  // An empty optional stands for a cancelled chooser.
  hooks.browse_output_file = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  // A "user" who presses both browse buttons, then OK.
  hooks.run = [](DialogSlots& slots, const DialogCommandHook& command) {
    EXPECT_FALSE(command(kCtlSystemBrowseOutputFile, slots));  // chooser cancelled: nothing changes
    // True reports that a slot was changed. The cancelled chooser above and the unknown command
    // below both return false.
    EXPECT_TRUE(command(kCtlSystemBrowseFinishSound, slots));
    EXPECT_FALSE(command(12345, slots));
    return kDialogOk;
  };
  EXPECT_TRUE(run_system_dialog(ini, running, cpu_with(true, true), 2, hooks));
  EXPECT_EQ(running.finishsound, "/s/new.wav");
  // Still the default, since the cancelled chooser left its slot alone.
  EXPECT_EQ(running.defaultsavefile, "%p");
  EXPECT_EQ(ini.get_string("system", "finishsound", ""), "/s/new.wav");

  // Cancel changes nothing.
  IniFile untouched;
  // A full copy allows every setting to be compared after the cancel.
  SystemSettings before = running;
  hooks.run = [](DialogSlots& slots, const DialogCommandHook&) {
    // Changes a slot before cancelling, to show that edits in the slots are dropped and not
    // applied.
    slots.edit[5] = 99;
    return kDialogCancel;
  };
  EXPECT_FALSE(run_system_dialog(untouched, running, cpu_with(true, true), 2, hooks));
  EXPECT_EQ(running, before);
  // Checks for sections rather than single keys, so a write to any place in the ini object would
  // be noticed.
  EXPECT_TRUE(untouched.section_names().empty());

  // Without a user interface the dialog cannot run.
  hooks.run = nullptr;
  // A missing run hook gives the same result as a cancel, so the caller needs no separate check.
  EXPECT_FALSE(run_system_dialog(untouched, running, cpu_with(true, true), 2, hooks));
}

}  // namespace
}  // namespace zenfir
