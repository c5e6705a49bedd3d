/*
 * Moves the system settings into the controls of the settings dialog and back. run_system_dialog()
 * reads the stored settings afresh, fills the slots from them and from the running record, shows
 * the dialog and applies the slots if it was closed with OK. Small tables pair control ids with
 * members of SystemSettings, and the table a control stands in decides whether its value reaches
 * the running record or waits in the file for the next start. The browse buttons change only the
 * slots, so cancelling discards their choice too.
 */
#include "core/system_dialog.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/startup.h"
#include "platform/cpu.h"
#include "platform/settings.h"
#include "resources/resource_ids.h"

namespace zenfir {

namespace {

// Edits, texts and checks have separate id ranges and separate slot arrays; the slot is the
// distance from the base of the range. An id must be passed to the function of its own kind.
constexpr int edit_slot(int id) { return id - kDialogEditBase; }
constexpr int text_slot(int id) { return id - kDialogTextBase; }
constexpr int check_slot(int id) { return id - kDialogCheckBase; }

// The member pointer can be applied to whichever record is at hand, so one table serves the
// running, the stored and the next settings.
struct IntControl {
  int id;
  int SystemSettings::*member;
};
struct TextControl {
  int id;
  std::string SystemSettings::*member;
};

// Written to the file only: the running program keeps the value it started with.
constexpr std::array kRestartEdits{
    IntControl{kCtlSystemWidth, &SystemSettings::width},
    IntControl{kCtlSystemHeight, &SystemSettings::height},
    IntControl{kCtlSystemFrames, &SystemSettings::frame},
    IntControl{kCtlSystemCache, &SystemSettings::cache},
};
// Unlike the edits above, these take effect on OK and are stored without limits.
constexpr std::array kMoveEdits{
    IntControl{kCtlSystemMoveA, &SystemSettings::moveA},
    IntControl{kCtlSystemMoveB, &SystemSettings::moveB},
    IntControl{kCtlSystemMoveC, &SystemSettings::moveC},
    IntControl{kCtlSystemMoveD, &SystemSettings::moveD},
};
constexpr IntControl kSaveUnit{kCtlSystemSaveUnit, &SystemSettings::saveunitsize};
// Kept out of the tables together with kThreadCpus, because a change to either one restarts the
// workers.
constexpr IntControl kThreads{kCtlSystemThreads, &SystemSettings::multithread};
constexpr IntControl kThreadCpus{kCtlSystemThreadCpus, &SystemSettings::threadcpuseparate};
// Shown from the stored settings and written to the file without touching the running record. A
// switch moved from here to kAtOnceChecks would change during the run.
constexpr std::array kRestartChecks{
    IntControl{kCtlSystemKeepCompression, &SystemSettings::compprofile},
    IntControl{kCtlSystemPluginCache, &SystemSettings::plugincache},
    IntControl{kCtlSystemStartFrame, &SystemSettings::startframe},
    IntControl{kCtlSystemShiftSelect, &SystemSettings::shiftselect},
    IntControl{kCtlSystemYuy2Mode, &SystemSettings::yuy2mode},
};
constexpr std::array kAtOnceChecks{
    IntControl{kCtlSystemFrameServer, &SystemSettings::vfplugin},
    IntControl{kCtlSystemEditResume, &SystemSettings::editresume},
    IntControl{kCtlSystemNoRateConversion, &SystemSettings::fpsnoconvert},
    IntControl{kCtlSystemTemporaryProfile, &SystemSettings::tempconfig},
    IntControl{kCtlSystemLoad2997, &SystemSettings::load30fps},
    IntControl{kCtlSystemLoadFpsAdjust, &SystemSettings::loadfpsadjust},
    IntControl{kCtlSystemYuy2Limit, &SystemSettings::yuy2limit},
    IntControl{kCtlSystemNoOverwriteCheck, &SystemSettings::overwritecheck},
    IntControl{kCtlSystemDropDialog, &SystemSettings::dragdropdialog},
    IntControl{kCtlSystemOpenProjects, &SystemSettings::openprojectzfp},
    IntControl{kCtlSystemCloseQuestion, &SystemSettings::closedialog},
    IntControl{kCtlSystemProjectConfig, &SystemSettings::projectonfig},
    IntControl{kCtlSystemWindowSnap, &SystemSettings::windowsnap},
};
// sse and sse2 stand alone because their controls depend on what the processor offers.
constexpr IntControl kSse{kCtlSystemSse, &SystemSettings::sse};
constexpr IntControl kSse2{kCtlSystemSse2, &SystemSettings::sse2};
constexpr std::array kTexts{
    TextControl{kCtlSystemOutputFile, &SystemSettings::defaultsavefile},
    TextControl{kCtlSystemFinishSound, &SystemSettings::finishsound},
    TextControl{kCtlSystemResizeList, &SystemSettings::resizelist},
    TextControl{kCtlSystemFpsList, &SystemSettings::fpslist},
};

// Looks the key up by comparing member pointers, so the key names stay in the settings tables
// alone. A member without a row there yields an empty view; the members listed above all have one.
std::string_view key_of(int SystemSettings::*member) {
  for (const SystemIntKey& key : system_int_keys()) {
    if (key.member == member) return key.key;
  }
  return {};
}
std::string_view key_of(std::string SystemSettings::*member) {
  for (const SystemStringKey& key : system_string_keys()) {
    if (key.member == member) return key.key;
  }
  return {};
}

// Both 0 and the -1 of an unavailable control read as 0, so code that must tell them apart has to
// test the processor first.
int check_value(const DialogSlots& slots, int id) { return slots.check[check_slot(id)] > 0 ? 1 : 0; }

}  // namespace

// If the program runs with width 1920 and 1280 was confirmed earlier, the file holds 1280 and the
// dialog shows 1280 when opened again, although the running width is still 1920.
DialogSlots system_dialog_slots(const SystemSettings& running, const SystemSettings& stored, const CpuFeatures& cpu) {
  DialogSlots slots;
  for (const IntControl& c : kRestartEdits) slots.edit[edit_slot(c.id)] = stored.*c.member;
  for (const IntControl& c : kMoveEdits) slots.edit[edit_slot(c.id)] = running.*c.member;
  slots.edit[edit_slot(kSaveUnit.id)] = running.saveunitsize;
  slots.edit[edit_slot(kThreads.id)] = running.multithread;
  slots.check[check_slot(kThreadCpus.id)] = running.threadcpuseparate ? 1 : 0;
  for (const IntControl& c : kRestartChecks) slots.check[check_slot(c.id)] = stored.*c.member ? 1 : 0;
  for (const IntControl& c : kAtOnceChecks) slots.check[check_slot(c.id)] = running.*c.member ? 1 : 0;
  // -1 marks a control without a meaningful state; otherwise the slot is 0 or 1.
  slots.check[check_slot(kSse.id)] = cpu.sse ? (running.sse ? 1 : 0) : -1;
  slots.check[check_slot(kSse2.id)] = cpu.sse2 ? (running.sse2 ? 1 : 0) : -1;
  // The executable-header switch has no meaning on this system.
  slots.check[check_slot(kCtlSystemLargeAddressAware)] = -1;
  for (const TextControl& c : kTexts) {
    // Of the four strings only resizelist is shown as stored for the next start.
    const SystemSettings& source = c.member == &SystemSettings::resizelist ? stored : running;
    slots.set_text(text_slot(c.id), source.*c.member);
  }
  return slots;
}

void apply_system_dialog(const DialogSlots& slots, IniFile& ini, SystemSettings& running, const CpuFeatures& cpu,
                         int processors, const SystemDialogHooks& hooks) {
  // Spans the writes below and is finished explicitly before the display is refreshed.
  IniFile::Batch batch(ini);
  // Largest image size, frames and cache: for the next start, normalised as it will read them.
  SystemSettings next;
  // `next` starts from the defaults and only these four members are filled in and written; the
  // rest of it is discarded. A typed width of 1900 is stored as 1904 and a cache of 1 as 2, so the
  // file holds what the next start will use.
  for (const IntControl& c : kRestartEdits) next.*c.member = slots.edit[edit_slot(c.id)];
  normalise(next, cpu);
  for (const IntControl& c : kRestartEdits) write_system_int(ini, key_of(c.member), next.*c.member);

  for (const IntControl& c : kMoveEdits) {
    running.*c.member = slots.edit[edit_slot(c.id)];
    write_system_int(ini, key_of(c.member), running.*c.member);
  }
  // moveA may be negative and is stored that way, but the page step is its absolute value: -5
  // gives 5.
  if (hooks.set_page_step) hooks.set_page_step(std::abs(running.moveA));

  running.saveunitsize = slots.edit[edit_slot(kSaveUnit.id)];
  write_system_int(ini, "saveunitsize", running.saveunitsize);

  // 0 stays 0 in the record and the file, and only the hook gets the resolved count: with 8
  // processors it is told 8. An entry of 100 becomes 64. If neither value differs from the running
  // one, the workers are left alone and nothing is written.
  const int threads = std::clamp(slots.edit[edit_slot(kThreads.id)], 0, kMaxThreads);
  const int separate = check_value(slots, kThreadCpus.id);
  if (threads != running.multithread || separate != running.threadcpuseparate) {
    running.multithread = threads;
    running.threadcpuseparate = separate;
    write_system_int(ini, "multithread", threads);
    write_system_int(ini, "threadcpuseparate", separate);
    if (hooks.restart_workers) hooks.restart_workers(Startup::worker_count(threads, processors), separate != 0);
  }

  // The running record must stay as it is here: displayed_frame() adds startframe, for one, so
  // frame numbers would shift in the middle of a run.
  for (const IntControl& c : kRestartChecks) write_system_int(ini, key_of(c.member), check_value(slots, c.id));
  for (const IntControl& c : kAtOnceChecks) {
    running.*c.member = check_value(slots, c.id);
    write_system_int(ini, key_of(c.member), running.*c.member);
  }

  for (const TextControl& c : kTexts) {
    // Cut before it is stored, so that the running record and the file hold the same text.
    running.*c.member = limit_setting_string(slots.text[text_slot(c.id)]);
    write_system_string(ini, key_of(c.member), running.*c.member);
  }
  if (hooks.parse_fpslist) hooks.parse_fpslist(running.fpslist);

  // Without the instruction set the slot is -1, which would read as 0. Skipping the write keeps
  // the choice in the file for a processor that has it.
  if (cpu.sse) {
    running.sse = check_value(slots, kSse.id);
    write_system_int(ini, "sse", running.sse);
  }
  if (cpu.sse2) {
    running.sse2 = check_value(slots, kSse2.id);
    write_system_int(ini, "sse2", running.sse2);
  }
  // Called on every OK, whether or not the switch changed.
  if (hooks.register_frame_server) hooks.register_frame_server(running.vfplugin != 0);
  batch.finish();
  if (hooks.refresh_display) hooks.refresh_display();
}

bool system_dialog_command(int command_id, DialogSlots& slots, const SystemDialogHooks& hooks) {
  // Points to the hook of the button pressed, or is null for another command; the test below
  // covers that and a hook left empty.
  const auto browse = command_id == kCtlSystemBrowseOutputFile    ? &hooks.browse_output_file
                      : command_id == kCtlSystemBrowseFinishSound ? &hooks.browse_finish_sound
                                                         : nullptr;
  if (!browse || !*browse) return false;
  const int slot = text_slot(command_id == kCtlSystemBrowseOutputFile ? kCtlSystemOutputFile : kCtlSystemFinishSound);
  const auto chosen = (*browse)(slots.text[slot]);
  // No choice leaves the text as it was and reports no change.
  if (!chosen) return false;
  slots.set_text(slot, *chosen);
  return true;
}

bool run_system_dialog(IniFile& ini, SystemSettings& running, const CpuFeatures& cpu, int processors,
                       const SystemDialogHooks& hooks) {
  const SystemSettings stored = read_system_settings(ini, cpu);
  DialogSlots slots = system_dialog_slots(running, stored, cpu);
  // Holds `hooks` by reference, so the command must not be kept beyond this call.
  const DialogCommandHook command = [&hooks](int id, DialogSlots& s) { return system_dialog_command(id, s, hooks); };
  const int answer = hooks.run ? hooks.run(slots, command) : run_dialog(kDlgSystem, slots, {}, command);
  // Up to here only the local slots have changed, so another answer leaves the settings and the
  // file untouched.
  if (answer != kDialogOk) return false;
  apply_system_dialog(slots, ini, running, cpu, processors, hooks);
  return true;
}

}  // namespace zenfir
