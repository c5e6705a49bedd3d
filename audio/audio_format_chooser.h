#pragma once

// The audio format chooser: format × sample rate × channels × bit rate (or bits), giving
// a complete WAVEFORMATEX for the chosen format. Runs the dialog "AUDIOFORMAT":
//   combo 32500 format, 32501 sample rate, 32502 channels, 32503 bit rate / bits,
//   text 32100 a description of the resulting format.

#include <optional>
#include <string>

#include "audio/audio_codec.h"
#include "edit/audio_converter_image.h"
#include "audio/wave_format.h"
#include "resources/dialog.h"

namespace zenfir {

// The dialog's logic, separate from the toolkit: fills the slots, follows the user's
// selections (a new format offers its own rates, channel counts and bit rates, keeping
// the previous values where the new format has them) and builds the chosen format.
class AudioFormatChooser {
 public:
  // Starts from `initial` (its format, rate, channels and bit rate or bits, or the
  // nearest offered values).
  explicit AudioFormatChooser(const WaveFormat& initial);

  void fill(DialogSlots& slots) const;
  // The dialog hook: takes the selections from the slots, refills them; true = changed.
  bool on_command(int command_id, DialogSlots& slots);
  // The format for the current selections, with its extra bytes.
  std::optional<WaveFormat> chosen(std::string* error = nullptr) const;

  const AudioEncoderEntry* entry() const;
  uint32_t rate() const { return rate_; }
  uint16_t channels() const { return channels_; }
  int variant() const { return variant_; }

 private:
  void select_entry(std::size_t index);
  void take_selections(const DialogSlots& slots);

  std::size_t entry_ = 0;
  uint32_t rate_ = 44100;
  uint16_t channels_ = 2;
  int variant_ = 0;
};

// The audio compression choice for the output settings record: runs the chooser starting
// from the record's chosen format (when flag 0x4 is set) or the edit's PCM format. On OK
// stores the chosen format and its length (16 for PCM, else 18 + cbSize) and sets flag 0x4
// unless the choice has the edit's tag, channels, rate and bits. 1 = OK, 0 = cancelled
// (record unchanged).
int audio_format_choose(AudioConverterImage& record, const WaveFormat& edit_pcm);

}  // namespace zenfir
