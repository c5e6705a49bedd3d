/*
 * Turns an audio format, rate, channel count and bit rate or bit depth picked in a dialog into a
 * WaveFormat and stores it in the output settings. The chooser keeps rate, channels and variant as
 * values, not list indices, so that they can carry over to another format. fill writes the lists
 * and picks into the dialog slots, take_selections reads the picks back, and on_command reads
 * first and then refills. audio_format_choose drives this and changes the record only after OK and
 * a successfully built format.
 */
#include "audio/audio_format_chooser.h"

#include "resources/resource_ids.h"
#include "resources/strings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zenfir {
namespace {

// The list must not be empty, since front() is read first. On a tie the earlier entry stays: for
// 46050 out of 44100 and 48000, both 1950 away, the result is 44100.
template <class T>
T nearest(const std::vector<T>& offered, long long wanted) {
  T best = offered.front();
  for (T v : offered)
    if (std::llabs(static_cast<long long>(v) - wanted) < std::llabs(static_cast<long long>(best) - wanted)) best = v;
  return best;
}

template <class T>
int index_of(const std::vector<T>& list, T value) {
  auto it = std::find(list.begin(), list.end(), value);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// The remainder is padded to three digits: 11025 gives 11.025 kHz and 8000 gives 8.000 kHz.
std::string rate_text(uint32_t rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%03u kHz", rate / 1000, rate % 1000);
  return text;
}

std::string channels_text(uint16_t channels) {
  if (channels == 1) return string_text(kStrMono);
  if (channels == 2) return string_text(kStrStereo);
  return std::to_string(channels) + "ch";
}

std::string variant_text(EncoderVariantKind kind, int value) {
  switch (kind) {
    case EncoderVariantKind::bitrate: return std::to_string(value) + " kbit/s";
    case EncoderVariantKind::bits: return std::to_string(value) + " bit";
    case EncoderVariantKind::none: break;
  }
  return "-";
}

}  // namespace

AudioFormatChooser::AudioFormatChooser(const WaveFormat& initial) {
  const auto& list = audio_encoder_list();
  // Stays 0, the first entry, when no encoder matches either tag of the initial format.
  std::size_t index = 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].tag == initial.coding_tag() || list[i].tag == initial.tag) {
      index = i;
      break;
    }
  rate_ = initial.rate ? initial.rate : 44100;
  channels_ = initial.channels ? initial.channels : 2;
  if (index < list.size()) {
    const auto& e = list[index];
    // The bit rate comes from the bytes per second: 16000 × 8 / 1000 gives 128 kbit/s.
    if (e.variant_kind == EncoderVariantKind::bits) variant_ = initial.bits;
    else if (e.variant_kind == EncoderVariantKind::bitrate) variant_ = static_cast<int>(initial.avg_bytes * 8 / 1000);
  }
  // With entry_ set first, select_entry sees no change of entry and so does not reset the variant
  // to the default.
  entry_ = index;  // the initial format's own values are kept where offered
  select_entry(index);
}

const AudioEncoderEntry* AudioFormatChooser::entry() const {
  const auto& list = audio_encoder_list();
  return entry_ < list.size() ? &list[entry_] : nullptr;
}

// Moves to an entry and pulls rate and channels to values in its lists, so that fill can find them
// by exact comparison. A variant of the same kind goes to the nearest offered value: 128 kbit/s
// with only 96 and 192 on offer becomes 96. A zero or negative variant that is not offered takes
// the default.
void AudioFormatChooser::select_entry(std::size_t index) {
  const AudioEncoderEntry* before = entry();
  entry_ = index;
  const AudioEncoderEntry* e = entry();
  if (!e) return;
  // Bits mean nothing as a bit rate and the other way round.
  if (before && before != e && before->variant_kind != e->variant_kind) variant_ = e->default_variant;
  rate_ = nearest(e->rates, rate_);
  channels_ = nearest(e->channels, channels_);
  if (e->variant_kind == EncoderVariantKind::none) {
    variant_ = 0;
  } else if (index_of(e->variants, variant_) < 0) {
    variant_ = variant_ > 0 ? nearest(e->variants, variant_) : e->default_variant;
  }
}

void AudioFormatChooser::fill(DialogSlots& slots) const {
  const auto& list = audio_encoder_list();
  DialogChoice& formats = slots.combo[kCtlAudioformatFormat - kDialogComboBase];
  formats.items.clear();
  for (const auto& e : list) formats.items.push_back(e.name);
  formats.selected = list.empty() ? -1 : static_cast<int>(entry_);
  const AudioEncoderEntry* e = entry();
  DialogChoice& rates = slots.combo[kCtlAudioformatRate - kDialogComboBase];
  DialogChoice& channels = slots.combo[kCtlAudioformatChannels - kDialogComboBase];
  DialogChoice& variants = slots.combo[kCtlAudioformatVariant - kDialogComboBase];
  // Emptied before the early return, so that no lists of an earlier fill stay when there is no
  // entry.
  rates = {};
  channels = {};
  variants = {};
  if (!e) return;
  for (uint32_t r : e->rates) rates.items.push_back(rate_text(r));
  rates.selected = index_of(e->rates, rate_);
  for (uint16_t c : e->channels) channels.items.push_back(channels_text(c));
  channels.selected = index_of(e->channels, channels_);
  if (e->variant_kind == EncoderVariantKind::none) {
    variants.items.push_back("-");
    variants.selected = 0;
  } else {
    for (int v : e->variants) variants.items.push_back(variant_text(e->variant_kind, v));
    variants.selected = index_of(e->variants, variant_);
  }
  std::string description;
  // The description doubles as the error string: a reason written there by a failed build is what
  // the dialog shows, while a successful build replaces it with the summary.
  if (auto f = chosen(&description)) {
    char text[160];
    std::snprintf(text, sizeof text, "%s, %s, %s, %u %s", e->name.c_str(), rate_text(rate_).c_str(),
                  channels_text(channels_).c_str(), f->avg_bytes, string_text(kStrBytesPerSecond).c_str());
    description = text;
  }
  slots.set_text(kCtlAudioformatDescription - kDialogTextBase, description);
}

void AudioFormatChooser::take_selections(const DialogSlots& slots) {
  const auto& list = audio_encoder_list();
  const int format = slots.combo[kCtlAudioformatFormat - kDialogComboBase].selected;
  // On a change of format the other combos still hold indices into the old lists, where the same
  // number can mean another rate, so they are not read in this call.
  if (format >= 0 && static_cast<std::size_t>(format) < list.size() && static_cast<std::size_t>(format) != entry_) {
    // A new format: its own lists, keeping what it also offers.
    select_entry(static_cast<std::size_t>(format));
    return;
  }
  const AudioEncoderEntry* e = entry();
  if (!e) return;
  const int rate = slots.combo[kCtlAudioformatRate - kDialogComboBase].selected;
  if (rate >= 0 && static_cast<std::size_t>(rate) < e->rates.size()) rate_ = e->rates[rate];
  const int channels = slots.combo[kCtlAudioformatChannels - kDialogComboBase].selected;
  if (channels >= 0 && static_cast<std::size_t>(channels) < e->channels.size()) channels_ = e->channels[channels];
  const int variant = slots.combo[kCtlAudioformatVariant - kDialogComboBase].selected;
  if (e->variant_kind != EncoderVariantKind::none && variant >= 0 &&
      static_cast<std::size_t>(variant) < e->variants.size())
    variant_ = e->variants[variant];
}

bool AudioFormatChooser::on_command(int command_id, DialogSlots& slots) {
  if (command_id == kDialogOpened) {
    fill(slots);
    return true;
  }
  // Relies on the ids of the four combos being consecutive; other commands leave the slots and the
  // selections as they are.
  if (command_id < kCtlAudioformatFormat || command_id > kCtlAudioformatVariant) return false;
  take_selections(slots);
  fill(slots);
  return true;
}

std::optional<WaveFormat> AudioFormatChooser::chosen(std::string* error) const {
  const AudioEncoderEntry* e = entry();
  if (!e) {
    if (error) *error = "no audio formats";
    return std::nullopt;
  }
  return make_encoder_format(*e, rate_, channels_, variant_, error);
}

int audio_format_choose(AudioConverterImage& record, const WaveFormat& edit_pcm) {
  WaveFormat start = edit_pcm;
  // A stored format that cannot be parsed leaves the edit's PCM format as the start.
  if (record.flags & kConverterCompressionChosen) {
    if (auto stored = parse_wave_format(converter_target_bytes(record))) start = *stored;
  }
  AudioFormatChooser chooser(start);
  DialogSlots slots;
  chooser.fill(slots);
  const int answer = run_dialog(kDlgAudioformat, slots, {},
                                [&](int id, DialogSlots& s) { return chooser.on_command(id, s); });
  if (answer != kDialogOk) return 0;
  // The last selections are in the slots whether or not the hook saw them change.
  chooser.on_command(kCtlAudioformatVariant, slots);
  auto format = chooser.chosen();
  if (!format) return 0;
  const bool same_as_edit = format->tag == edit_pcm.tag && format->channels == edit_pcm.channels &&
                            format->rate == edit_pcm.rate && format->bits == edit_pcm.bits;
  // The flag changes only after the target is stored, so a failure here leaves it as it was. A
  // choice equal to the edit's format is stored too, but with the flag cleared, and the next call
  // then starts from the edit's format again.
  if (!set_converter_target(record, format->bytes())) return 0;
  if (same_as_edit) record.flags &= ~kConverterCompressionChosen;
  else record.flags |= kConverterCompressionChosen;
  return 1;
}

}  // namespace zenfir
