/*
 * Copies codec table entries into dialog slots, runs the dialog and writes the slots back.
 * Choosing a compressor and editing the user options both use one set of controls for many
 * entries, so a local index, current, names the entry on display and a hook stores it before
 * showing the next. Edits therefore reach the table while the dialog is still open, and the last
 * entry shown is stored after OK. The compression record is written after OK.
 */
#include "output/compression_dialogs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "output/codec_table.h"
#include "output/video_encoder_lavc.h"
#include "resources/dialog.h"
#include "resources/resource_ids.h"
#include "resources/formatted_string.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

constexpr int kVcmsetCombo = kDialogComboBase + kVcmsetCompressorCombo;

// Combo selections are positions in the compressor list, while the table is addressed by entry
// index; this converts an entry index to a position, or -1 if it is not listed.
int list_position(const std::vector<int>& list, int index) {
  const auto it = std::find(list.begin(), list.end(), index);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

int uncompressed_entry(const CodecTable& table) { return table.find(0); }

// What the three edits of "VCMSET" show for an entry (unsupported values show 0).
void show_entry(const CodecTable& table, int index, DialogSlots& slots) {
  const CODEC_ENTRY& e = table.entry(index);
  // The entry holds a hundred times the number shown, so 7550 appears as 75 and is stored back as
  // 7500.
  slots.edit[kVcmsetQualityEdit] = (e.flags & kCodecQuality) ? e.quality / 100 : 0;
  slots.edit[kVcmsetKeyframeEdit] = (e.flags & kCodecKeyFrames) ? e.keyframe : 0;
  slots.edit[kVcmsetDataRateEdit] = (e.flags & kCodecDataRate) ? e.datarate : 0;
}

// Skips values the entry does not support, because show_entry put 0 in those edits and that 0 must
// not replace what the entry holds. Quality is multiplied in 64 bits before the clamp, so a typed
// 250 becomes 25000 and ends as 10000.
void store_entry(CodecTable& table, int index, const DialogSlots& slots) {
  CODEC_ENTRY& e = table.entry(index);
  if (e.flags & kCodecQuality)
    e.quality = static_cast<int32_t>(std::clamp<int64_t>(int64_t{slots.edit[kVcmsetQualityEdit]} * 100, 0, 10000));
  if (e.flags & kCodecKeyFrames) e.keyframe = std::max(0, slots.edit[kVcmsetKeyframeEdit]);
  if (e.flags & kCodecDataRate) e.datarate = std::max(0, slots.edit[kVcmsetDataRateEdit]);
}

bool is_normal_compressor(const CodecTable& table, int index) {
  return index >= 0 && (table.entry(index).flags & kCodecCompressor) && !(table.entry(index).flags & kCodecSpecial);
}

bool keeps_state(const CODEC_ENTRY& e) { return (e.flags & kCodecHasConfigure) && (e.flags & kCodecKeepState); }

}  // namespace

int compressor_dialog(CodecTable& table, VideoCompressorImage& record) {
  const std::vector<int> list = table.compressor_list();
  if (list.empty()) return 0;
  int current = table.find(record.fourcc);
  if (is_normal_compressor(table, current)) {
    CODEC_ENTRY& e = table.entry(current);
    // The state is restored before the record's own numbers are copied in, so the record's
    // quality, interval and data rate have the last word.
    if (keeps_state(e)) table.restore_state(current, record);
    if (e.flags & kCodecQuality) e.quality = std::clamp(record.quality, 0, 10000);
    if (e.flags & kCodecKeyFrames) e.keyframe = std::max(0, record.keyframe);
    if (e.flags & kCodecDataRate) e.datarate = std::max(0, record.datarate);
  }
  // An entry that is not listed gives way to the one found under code 0, and failing that to the
  // last in the list, which cannot be empty here.
  if (list_position(list, current) < 0) current = uncompressed_entry(table);
  if (list_position(list, current) < 0) current = list.back();

  DialogSlots slots;
  DialogChoice& combo = slots.combo[kVcmsetCompressorCombo];
  for (int index : list) combo.items.emplace_back(table.entry(index).name);
  combo.selected = list_position(list, current);
  show_entry(table, current, slots);

  // Returns true in the cases that rewrite the slots and false otherwise. Since current is
  // captured by reference, the code after run_dialog sees the entry last chosen here.
  auto hook = [&](int command, DialogSlots& s) -> bool {
    switch (command) {
      case kDialogOpened:
        show_entry(table, current, s);
        return true;
      case kVcmsetCombo: {
        const int selected = s.combo[kVcmsetCompressorCombo].selected;
        if (selected < 0 || selected >= static_cast<int>(list.size()) || list[selected] == current) return false;
        // The edits still hold the old entry's values, so they must be stored before current
        // changes and show_entry overwrites them.
        store_entry(table, current, s);
        current = list[selected];
        show_entry(table, current, s);
        return true;
      }
      case kCtlVcmsetConfigure:
        if (table.entry(current).flags & kCodecHasConfigure) {
          store_entry(table, current, s);
          codec_config_dialog(table, current);
        }
        return false;
      case kCtlVcmsetDefaults:
        // The edits are refilled from the reset entry; otherwise the next store_entry would write
        // the old values over the defaults.
        table.reset_to_defaults(current);
        show_entry(table, current, s);
        return true;
      case kCtlVcmsetAbout:
        if (table.entry(current).flags & kCodecHasAbout) codec_about(table, current);
        return false;
      case kDialogCancelled:
        // Cancelling still saves the typed values in the table entry, while the record stays
        // untouched because it is written after the OK test below.
        store_entry(table, current, s);
        return false;
      default:
        return false;
    }
  };
  const int result = run_dialog(kDlgVcmset, slots, {}, hook);
  if (result != kDialogOk) return 0;

  const int selected = slots.combo[kVcmsetCompressorCombo].selected;
  if (selected >= 0 && selected < static_cast<int>(list.size())) current = list[selected];
  store_entry(table, current, slots);
  // Clearing the bit everywhere first leaves the chosen entry as the one that carries it.
  for (int i = 0; i < table.count(); ++i) table.entry(i).flags &= ~kCodecKeepOpen;
  CODEC_ENTRY& e = table.entry(current);
  e.flags |= kCodecKeepOpen;
  record.fourcc = table.entry_fourcc(current);
  // Zeroed first, so that a codec which keeps no state does not leave the previous state's size in
  // the record.
  record.state_size = 0;
  if (is_normal_compressor(table, current) && keeps_state(e)) table.store_state(current, record);
  const bool normal = is_normal_compressor(table, current);
  record.quality = normal && (e.flags & kCodecQuality) ? e.quality : 0;
  record.keyframe = normal && (e.flags & kCodecKeyFrames) ? e.keyframe : 0;
  record.datarate = normal && (e.flags & kCodecDataRate) ? e.datarate : 0;
  return 1;
}

int compressor_dialog(VideoCompressorImage& record) { return compressor_dialog(codec_table(), record); }

namespace {

constexpr int kOptionsName = kCtlCodecName - kDialogTextBase;
constexpr int kOptionsDecompressYuy2 = kCtlCodecDecompressYuy2 - kDialogCheckBase;
constexpr int kOptionsCompressYuy2 = kCtlCodecCompressYuy2 - kDialogCheckBase;
constexpr int kOptionsKeepState = kCtlCodecKeepState - kDialogCheckBase;

void show_options(const CodecTable& table, int index, DialogSlots& slots) {
  const CODEC_ENTRY& e = table.entry(index);
  slots.set_text(kOptionsName, e.name);
  slots.check[kOptionsDecompressYuy2] = (e.flags & kCodecDecompressYuy2) ? 1 : 0;
  const bool compressor = (e.flags & kCodecCompressor) != 0;
  // A check value of -1 disables a box: this one needs a compressor that accepts YUY2, the next
  // one just a compressor.
  slots.check[kOptionsCompressYuy2] =
      compressor && (e.flags & kCodecAcceptsYuy2) ? ((e.flags & kCodecCompressYuy2) ? 1 : 0) : -1;
  slots.check[kOptionsKeepState] = compressor ? ((e.flags & kCodecKeepState) ? 1 : 0) : -1;
}

// A disabled box keeps the bit it had.
void store_options(CodecTable& table, int index, const DialogSlots& slots) {
  CODEC_ENTRY& e = table.entry(index);
  // The option bits are cleared and rebuilt from the boxes, so the former flags are copied first.
  // With a check of -1 and the old bit set, bit() sets it again; with 0 it stays cleared.
  const uint32_t old = e.flags;
  e.flags &= ~(kCodecUserOptions | kCodecMarkBit);
  auto bit = [&](int slot, uint32_t mask) {
    const int v = slots.check[slot];
    if (v < 0 ? (old & mask) != 0 : v > 0) e.flags |= mask;
  };
  bit(kOptionsDecompressYuy2, kCodecDecompressYuy2);
  bit(kOptionsCompressYuy2, kCodecCompressYuy2);
  bit(kOptionsKeepState, kCodecKeepState);
}

}  // namespace

int codec_options_dialog(CodecTable& table) {
  if (table.count() == 0) return 0;
  // store_options changes nothing in an entry but its flags, so this snapshot is enough to undo
  // what the hook stored before a cancel.
  std::vector<uint32_t> saved;
  for (int i = 0; i < table.count(); ++i) saved.push_back(table.entry(i).flags);

  DialogSlots slots;
  DialogChoice& list = slots.list[kCtlCodecList - kDialogListBase];
  for (int i = 0; i < table.count(); ++i) list.items.emplace_back(table.entry(i).name);
  list.selected = 0;
  int current = 0;
  show_options(table, current, slots);

  auto hook = [&](int command, DialogSlots& s) -> bool {
    if (command == kDialogOpened) {
      show_options(table, current, s);
      return true;
    }
    if (command != kCtlCodecList) return false;
    const int selected = s.list[kCtlCodecList - kDialogListBase].selected;
    if (selected < 0 || selected >= table.count() || selected == current) return false;
    store_options(table, current, s);
    current = selected;
    show_options(table, current, s);
    return true;
  };
  if (run_dialog(kDlgCodec, slots, {}, hook) != kDialogOk) {
    for (int i = 0; i < table.count(); ++i) table.entry(i).flags = saved[i];
    return 0;
  }
  // The hook stores an entry when the selection leaves it, so the one still on display at OK is
  // stored here.
  store_options(table, current, slots);
  return 1;
}

int codec_options_dialog() { return codec_options_dialog(codec_table()); }

namespace {

constexpr int kConfigPresetCombo = kCtlVcmconfPreset - kDialogComboBase;
constexpr int kConfigPredictionCombo = kCtlVcmconfPrediction - kDialogComboBase;
constexpr int kConfigThreadsEdit = kCtlVcmconfThreads - kDialogEditBase;
constexpr int kConfigSlicesEdit = kCtlVcmconfSlices - kDialogEditBase;
constexpr int kConfigDirectCheck = kCtlVcmconfDirect - kDialogCheckBase;
constexpr int kConfigDirectEdit = kCtlVcmconfDirectValue - kDialogEditBase;
constexpr int kConfigName = kCtlVcmconfName - kDialogTextBase;
constexpr int kConfigNote = kCtlVcmconfNote - kDialogTextBase;

// Builds a comma-separated list of the settings the descriptor supports. Threads is added without
// a condition, so the list is never empty.
std::string applicable_note(const CodecDescriptor& d) {
  std::string note;
  auto add = [&](std::string_view what) {
    if (!note.empty()) note += ", ";
    note += what;
  };
  if (d.presets) add(string_text(kStrCodecPreset));
  if (!d.predictions.empty()) add(string_text(kStrCodecPrediction));
  add(string_text(kStrCodecThreads));
  if (d.slices) add(string_text(kStrCodecSlices));
  if (d.quality == QualityControl::crf) add("CRF");
  if (d.quality == QualityControl::qscale) add(string_text(kStrCodecQscale));
  return format_string(kStrCodecApplies, note.c_str());
}

}  // namespace

// Edits a copy of the settings and assigns it to the table after OK. An index out of range, or an
// entry without a descriptor or the configure flag, returns 0 before the dialog opens.
int codec_config_dialog(CodecTable& table, int index) {
  if (index < 0 || index >= table.count()) return 0;
  const CodecDescriptor* d = table.descriptor(index);
  if (!d || !(table.entry(index).flags & kCodecHasConfigure)) return 0;
  const CodecSettings current = sanitise_codec_settings(*d, table.settings(index));

  DialogSlots slots;
  slots.set_text(kConfigName, table.entry(index).name);
  slots.set_text(kConfigNote, applicable_note(*d));
  if (d->presets) {
    for (std::string_view p : encoder_presets()) slots.combo[kConfigPresetCombo].items.emplace_back(p);
    slots.combo[kConfigPresetCombo].selected = current.preset;
  }
  // A negative prediction stands for the codec's default, which is then preselected by its value,
  // not its list position.
  const int prediction = current.prediction >= 0 ? current.prediction : d->default_prediction;
  for (std::size_t i = 0; i < d->predictions.size(); ++i) {
    slots.combo[kConfigPredictionCombo].items.emplace_back(d->predictions[i].label);
    if (d->predictions[i].value == prediction) slots.combo[kConfigPredictionCombo].selected = static_cast<int>(i);
  }
  slots.edit[kConfigThreadsEdit] = current.threads;
  slots.edit[kConfigSlicesEdit] = current.slices;
  const bool crf = d->quality == QualityControl::crf;
  if (d->quality == QualityControl::none) {
    slots.check[kConfigDirectCheck] = -1;
  } else {
    slots.check[kConfigDirectCheck] = current.direct_quality >= 0 ? 1 : 0;
    // A negative direct quality means off, and the edit then starts at 23 or 5. For CRF the
    // setting is in tenths, so 235 shows as 23 and confirming it stores 230.
    slots.edit[kConfigDirectEdit] = current.direct_quality < 0 ? (crf ? 23 : 5)
                                    : crf                      ? current.direct_quality / 10
                                                               : current.direct_quality;
  }
  if (run_dialog(kDlgVcmconf, slots, table.entry(index).name) != kDialogOk) return 0;

  CodecSettings s = current;
  if (d->presets) s.preset = slots.combo[kConfigPresetCombo].selected;
  const int chosen = slots.combo[kConfigPredictionCombo].selected;
  if (chosen >= 0 && chosen < static_cast<int>(d->predictions.size())) s.prediction = d->predictions[chosen].value;
  s.threads = slots.edit[kConfigThreadsEdit];
  s.slices = slots.edit[kConfigSlicesEdit];
  if (d->quality != QualityControl::none) {
    const int value = slots.edit[kConfigDirectEdit];
    s.direct_quality = slots.check[kConfigDirectCheck] > 0 ? (crf ? value * 10 : value) : -1;
  }
  // Sanitised again, because the thread, slice and quality numbers come straight from the edits.
  table.settings(index) = sanitise_codec_settings(*d, s);
  return 1;
}

// An entry without a descriptor still gets its box, with an empty encoder text; an index out of
// range is ignored.
void codec_about(const CodecTable& table, int index) {
  if (index < 0 || index >= table.count()) return;
  const CodecDescriptor* d = table.descriptor(index);
  const std::string name = table.entry(index).name;
  const std::string encoder = d ? encoder_description(*d) : std::string();
  const std::string library = encoder_library_version();
  table.messages().tell(user_message_titled(kStrCodecAbout, name, MessageStyle::ok | MessageStyle::icon_information,
                                            name.c_str(), encoder.c_str(), library.c_str()));
}

}  // namespace zenfir
