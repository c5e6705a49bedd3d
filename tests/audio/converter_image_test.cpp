/*
 * Checks the fixed-size record that stores the audio output choice, and the dialog logic that
 * fills it. Settings go from the dialog's slots through the chooser into the record, and from
 * there to bytes and back; run-time state is dropped in both directions. The dialog tests install
 * a scripted runner before calling audio_format_choose, which then runs the script in place of a
 * real window.
 */
#include "edit/audio_converter_image.h"

#include <gtest/gtest.h>

#include "audio/audio_format_chooser.h"
#include "audio_test_util.h"
#include "resources/dialog.h"
#include "resources/resource_ids.h"

namespace zenfir {
namespace {

TEST(AudioConverterImage, StoresSettingsAndDropsLiveState) {
  AudioConverterImage image{};
  image.flags = kConverterLiveFlags | kConverterCompressionChosen | kConverterNoAudio;
  image.final_stage.driver = 0x1234;
  image.final_stage.stream = 0x5678;
  image.final_stage.header[10] = 9;
  image.first_stage.stream = 7;
  image.final_pcm.phase = 5;
  image.first_pcm.source_rate = 44100;
  image.intermediate_format[0] = 1;
  const auto mp3 = pcm16_format(2, 44100).bytes();
  ASSERT_TRUE(set_converter_target(image, mp3));
  image.interleave_frames = 15;

  const auto stored = converter_image_to_bytes(image);
  ASSERT_EQ(stored.size(), kAudioConverterImageSize);
  uint32_t flags;
  std::memcpy(&flags, stored.data(), 4);
  EXPECT_EQ(flags, kConverterCompressionChosen | kConverterNoAudio);
  // The stored layout is flags in bytes 0 to 3, run-time state up to 319, the target format from
  // 320, its size at 8512 and the interleave at 8516. The format area is thus 8512 - 320 = 8192
  // bytes.
  for (std::size_t at = 4; at < 320; ++at) ASSERT_EQ(stored[at], std::byte{0}) << "run-time byte " << at;
  EXPECT_EQ(std::memcmp(stored.data() + 320, mp3.data(), mp3.size()), 0);
  uint32_t size;
  int32_t interleave;
  std::memcpy(&size, stored.data() + 8512, 4);
  std::memcpy(&interleave, stored.data() + 8516, 4);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(interleave, 15);

  // Read back, with run-time garbage in the file: ignored.
  auto dirty = stored;
  // Sets live flag bits and two bytes of the run-time area, none of which may survive reading.
  dirty[0] |= std::byte{0x3};
  dirty[8] = std::byte{0xAB};
  dirty[200] = std::byte{0xCD};
  const AudioConverterImage back = converter_image_from_bytes(dirty);
  EXPECT_EQ(back.flags, kConverterCompressionChosen | kConverterNoAudio);
  EXPECT_EQ(back.final_stage.stream, 0u);
  EXPECT_EQ(back.final_pcm.phase, 0);
  EXPECT_EQ(back.interleave_frames, 15);
  EXPECT_EQ(converter_target_bytes(back).size(), 16u);
}

TEST(AudioConverterImage, HostileStoredRecordsStayInBounds) {
  std::vector<std::byte> stored(kAudioConverterImageSize);
  const uint32_t huge = 0xFFFFFFFF;
  std::memcpy(stored.data() + 8512, &huge, 4);
  // The stored size is limited to the capacity, so the returned span cannot run past the format
  // buffer even when the file claims 4294967295 bytes.
  EXPECT_EQ(converter_target_bytes(converter_image_from_bytes(stored)).size(), kConverterFormatCapacity);
  // A short record leaves the rest zero.
  const AudioConverterImage shortened = converter_image_from_bytes(std::span(stored).first(100));
  // The size field lies at 8512, far beyond the 100 bytes given, so it reads as zero.
  EXPECT_EQ(shortened.target_format_size, 0u);
  AudioConverterImage image{};
  // One byte too many is refused rather than cut off.
  EXPECT_FALSE(set_converter_target(image, std::vector<std::byte>(kConverterFormatCapacity + 1)));
}

// Drives the format dialog as a user would: the runner stands in for the toolkit.
class AudioFormatChoose : public testing::Test {
 protected:
  // The runner outlives a test unless removed, and it holds a pointer to this fixture.
  void TearDown() override { set_dialog_runner({}); }
  // Selects format / rate / channels / variant by item text and presses OK (or Cancel).
  void user_picks(std::string format, std::string rate, std::string channels, std::string variant, int answer) {
    // The strings are captured by copy because the runner is called later, from
    // audio_format_choose, when user_picks has already returned.
    set_dialog_runner([=, this](const DialogTemplate& tmpl, DialogSlots& slots, std::string_view, const DialogCommandHook& hook) {
      EXPECT_EQ(tmpl.name, kDlgAudioformat);
      // Picks are made on a copy that is written back only for OK, so Cancel leaves the caller's
      // slots as they were.
      DialogSlots working = slots;
      hook(kDialogOpened, working);
      auto pick = [&](int id, const std::string& text) {
        auto& combo = working.combo[id - kDialogComboBase];
        auto it = std::find(combo.items.begin(), combo.items.end(), text);
        ASSERT_NE(it, combo.items.end()) << text;
        combo.selected = static_cast<int>(it - combo.items.begin());
        hook(id, working);
      };
      // Format goes first because choosing it can change what the other lists offer. Each text is
      // therefore looked up only after the hook has handled the pick before it.
      pick(kCtlAudioformatFormat, format);
      pick(kCtlAudioformatRate, rate);
      pick(kCtlAudioformatChannels, channels);
      pick(kCtlAudioformatVariant, variant);
      description = working.text[kCtlAudioformatDescription - kDialogTextBase];
      if (answer == kDialogOk) slots = working;
      return answer;
    });
  }
  std::string description;
};

TEST_F(AudioFormatChoose, CompressedChoiceIsStoredWithItsExtraBytes) {
  AudioConverterImage record{};
  user_picks("MPEG Layer-3", "48.000 kHz", "ステレオ", "192 kbit/s", kDialogOk);
  ASSERT_EQ(audio_format_choose(record, pcm16_format(2, 44100)), 1);
  EXPECT_TRUE(record.flags & kConverterCompressionChosen);
  // 18 bytes of header including cbSize, plus the 12 extra bytes of MPEG Layer-3.
  EXPECT_EQ(record.target_format_size, 18u + 12u);
  const auto f = parse_wave_format(converter_target_bytes(record));
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->tag, kWaveFormatMpegLayer3);
  EXPECT_EQ(f->rate, 48000u);
  // 192 kbit/s divided by 8.
  EXPECT_EQ(f->avg_bytes, 24000u);
  EXPECT_NE(description.find("24000"), std::string::npos) << description;
  // nBlockSize: 144 * 192000 / 48000.
  EXPECT_EQ(f->extra[6] | (f->extra[7] << 8), 576);

  // The edit's own PCM format clears the mark and is stored as 16 bytes.
  user_picks("PCM", "44.100 kHz", "ステレオ", "16 bit", kDialogOk);
  ASSERT_EQ(audio_format_choose(record, pcm16_format(2, 44100)), 1);
  EXPECT_FALSE(record.flags & kConverterCompressionChosen);
  EXPECT_EQ(record.target_format_size, 16u);
}

TEST_F(AudioFormatChoose, CancelLeavesTheRecord) {
  AudioConverterImage record{};
  user_picks("MPEG Layer-3", "48.000 kHz", "ステレオ", "192 kbit/s", kDialogOk);
  ASSERT_EQ(audio_format_choose(record, pcm16_format(2, 44100)), 1);
  // The record already holds an MP3 choice, so a cancelled AC-3 pick that leaked through would
  // show up in the stored bytes.
  const auto before = converter_image_to_bytes(record);
  user_picks("AC-3", "48.000 kHz", "ステレオ", "192 kbit/s", kDialogCancel);
  EXPECT_EQ(audio_format_choose(record, pcm16_format(2, 44100)), 0);
  EXPECT_EQ(converter_image_to_bytes(record), before);
}

TEST(AudioFormatChooserLogic, NewFormatKeepsWhatItAlsoOffers) {
  AudioFormatChooser chooser(pcm16_format(2, 22050));
  DialogSlots slots;
  chooser.fill(slots);
  auto& formats = slots.combo[kCtlAudioformatFormat - kDialogComboBase];
  const auto ac3 = std::find(formats.items.begin(), formats.items.end(), "AC-3");
  ASSERT_NE(ac3, formats.items.end());
  formats.selected = static_cast<int>(ac3 - formats.items.begin());
  // The new selection must be in the slots before this call, which reads it from there.
  ASSERT_TRUE(chooser.on_command(kCtlAudioformatFormat, slots));
  EXPECT_EQ(chooser.rate(), 32000u);  // 22050 is not an AC-3 rate: the nearest one
  EXPECT_EQ(chooser.channels(), 2);
  EXPECT_EQ(chooser.variant(), 192);
  const auto f = chooser.chosen();
  ASSERT_TRUE(f.has_value());
  // An AC-3 frame covers 1536 samples, so at 32000 Hz and 192 kbit/s it takes 1152 bytes.
  EXPECT_EQ(f->block_align, 192000u * 1536 / 8 / 32000);
}

}  // namespace
}  // namespace zenfir
