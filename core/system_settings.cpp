/*
 * Reads, limits and writes section "system" of the settings file. Two tables tie each key to its
 * member of SystemSettings, and reading, writing and the key lookup of the system dialog all go
 * through them. Values read from the file pass through normalise() before they are handed out, so
 * frame_geometry() and the subsystems can rely on the limits. Start-up places the result in the
 * one record returned by system_settings().
 */
#include "core/system_settings.h"

#include <algorithm>
#include <array>
#include <climits>

#include "platform/program_instance.h"
#include "platform/cpu.h"
#include "platform/settings.h"

namespace zenfir {

namespace {

// A new integer setting needs a row here; without it the member keeps its default and is not
// saved. multithreadexcept and loadhistory have rows but no control in the system dialog.
constexpr std::array kIntKeys{
    SystemIntKey{"width", &SystemSettings::width},
    SystemIntKey{"height", &SystemSettings::height},
    SystemIntKey{"frame", &SystemSettings::frame},
    SystemIntKey{"cache", &SystemSettings::cache},
    SystemIntKey{"moveA", &SystemSettings::moveA},
    SystemIntKey{"moveB", &SystemSettings::moveB},
    SystemIntKey{"moveC", &SystemSettings::moveC},
    SystemIntKey{"moveD", &SystemSettings::moveD},
    SystemIntKey{"saveunitsize", &SystemSettings::saveunitsize},
    SystemIntKey{"multithread", &SystemSettings::multithread},
    SystemIntKey{"threadcpuseparate", &SystemSettings::threadcpuseparate},
    SystemIntKey{"multithreadexcept", &SystemSettings::multithreadexcept},
    SystemIntKey{"compprofile", &SystemSettings::compprofile},
    SystemIntKey{"plugincache", &SystemSettings::plugincache},
    SystemIntKey{"startframe", &SystemSettings::startframe},
    SystemIntKey{"shiftselect", &SystemSettings::shiftselect},
    SystemIntKey{"yuy2mode", &SystemSettings::yuy2mode},
    SystemIntKey{"sse", &SystemSettings::sse},
    SystemIntKey{"sse2", &SystemSettings::sse2},
    SystemIntKey{"vfplugin", &SystemSettings::vfplugin},
    SystemIntKey{"editresume", &SystemSettings::editresume},
    SystemIntKey{"fpsnoconvert", &SystemSettings::fpsnoconvert},
    SystemIntKey{"tempconfig", &SystemSettings::tempconfig},
    SystemIntKey{"load30fps", &SystemSettings::load30fps},
    SystemIntKey{"loadfpsadjust", &SystemSettings::loadfpsadjust},
    SystemIntKey{"yuy2limit", &SystemSettings::yuy2limit},
    SystemIntKey{"overwritecheck", &SystemSettings::overwritecheck},
    SystemIntKey{"dragdropdialog", &SystemSettings::dragdropdialog},
    SystemIntKey{"openprojectzfp", &SystemSettings::openprojectzfp},
    SystemIntKey{"closedialog", &SystemSettings::closedialog},
    SystemIntKey{"projectonfig", &SystemSettings::projectonfig},
    SystemIntKey{"windowsnap", &SystemSettings::windowsnap},
    SystemIntKey{"loadhistory", &SystemSettings::loadhistory},
};

constexpr std::array kStringKeys{
    SystemStringKey{"defaultsavefile", &SystemSettings::defaultsavefile},
    SystemStringKey{"finishsound", &SystemSettings::finishsound},
    SystemStringKey{"resizelist", &SystemSettings::resizelist},
    SystemStringKey{"fpslist", &SystemSettings::fpslist},
};

}  // namespace

// The spans refer to constant tables with static storage, so they stay valid for the whole run.
std::span<const SystemIntKey> system_int_keys() { return kIntKeys; }
std::span<const SystemStringKey> system_string_keys() { return kStringKeys; }

int normalise_image_side(int value, int min) {
  // Computed in long long because adding 7 to a value near the top of the int range would
  // overflow. 1081 becomes 1088, 100 with a minimum of 320 becomes 320, and 20000 becomes 16384.
  // The limits in use are multiples of 8 themselves, so clamping keeps the result one.
  const long long rounded = (static_cast<long long>(value) + 7) / 8 * 8;
  return static_cast<int>(std::clamp<long long>(rounded, min, kMaxImageSide));
}

std::string limit_setting_string(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // text[cut] is the first byte to be dropped and exists because the text is longer than
  // max_bytes. If it continues a character, the cut moves back to that character's first byte:
  // four letters' worth of room for "abc" plus a two-byte character leaves "abc".
  std::size_t cut = max_bytes;
  // Step back over continuation bytes so that the last character stays whole.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

// moveA to moveD, saveunitsize and most of the switches have no limit here and keep the value they
// came with.
void normalise(SystemSettings& s, const CpuFeatures& cpu) {
  s.width = normalise_image_side(s.width, kMinWidth);
  s.height = normalise_image_side(s.height, kMinHeight);
  s.frame = std::clamp(s.frame, kMinFrames, kMaxFrames);
  s.cache = std::clamp(s.cache, kMinCache, kMaxCache);
  s.multithread = std::clamp(s.multithread, 0, kMaxThreads);
  // This value is added to frame numbers for display, so a 5 from the file must become 1 rather
  // than shift them by five.
  if (s.startframe != 0) s.startframe = 1;
  // Support by the processor does not switch these on: a 0 chosen by the user stays 0.
  if (!cpu.sse) s.sse = 0;
  if (!cpu.sse2) s.sse2 = 0;
  // A negative count would make the history arrays negative in size.
  s.loadhistory = std::clamp(s.loadhistory, 0, kMaxHistory);
  for (const SystemStringKey& key : kStringKeys) {
    s.*key.member = limit_setting_string(s.*key.member);
  }
}

SystemSettings read_system_settings(const IniFile& ini, const CpuFeatures& cpu) {
  SystemSettings s;
  for (const SystemIntKey& key : kIntKeys) {
    // The member still holds its initial value and is passed as the fallback, so the defaults live
    // in the struct alone.
    s.*key.member = ini.get_int(kSystemSection, key.key, s.*key.member);
  }
  for (const SystemStringKey& key : kStringKeys) {
    s.*key.member = ini.get_string(kSystemSection, key.key, s.*key.member);
  }
  normalise(s, cpu);
  return s;
}

// Writes the value unchecked; bringing it into range is up to the caller.
bool write_system_int(IniFile& ini, std::string_view key, int value) {
  return ini.set_int(kSystemSection, key, value);
}

bool write_system_string(IniFile& ini, std::string_view key, std::string_view value) {
  // The limit applies here as well, so a caller may pass a longer text; one already cut passes
  // unchanged.
  return ini.set_string(kSystemSection, key, limit_setting_string(value));
}

bool write_system_settings(IniFile& ini, const SystemSettings& s) {
  IniFile::Batch batch(ini);
  bool ok = true;
  // The write stands before `&& ok`, so that one failure does not short-circuit the remaining
  // keys. finish() below comes first for the same reason.
  for (const SystemIntKey& key : kIntKeys) ok = write_system_int(ini, key.key, s.*key.member) && ok;
  for (const SystemStringKey& key : kStringKeys) ok = write_system_string(ini, key.key, s.*key.member) && ok;
  return batch.finish() && ok;
}

FrameGeometry frame_geometry(const SystemSettings& s) {
  // Expects normalised settings. The default 1920x1088 gives 1928x1096 at 6 bytes, or 12678544
  // bytes with the 16 extra; the largest side of 16384 still stays below the signed 32-bit limit.
  return {s.width + 8, s.height + 8, s.yuy2mode ? 2 : 6};
}

// Returns a reference to the shared record, so a change made through it, as the system dialog does
// on OK, is seen by later readers.
SystemSettings& system_settings() {
  return ProgramInstance<SystemSettings>::get();
}

}  // namespace zenfir
