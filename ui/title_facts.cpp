/*
 * Asks the filter table for the deinterlace method and its name, and the audio chain for one
 * frame's sound as 16-bit samples. The two functions share no state.
 */
#include "ui/title_facts.h"

#include <cstring>

#include "audio/frame_audio.h"
#include "edit/edit_session.h"
#include "filter/filter_table.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

// Names of the built-in methods 1..5 in the string table.
constexpr int kMethodNames[] = {0, 17, 18, 19, 22, 21};

}  // namespace

// Methods 1 to 5 take their names from the string table, higher ones from their own filter record.
// Method 0, or a missing record or name, leaves method_name as the caller had it.
void add_filter_title_facts(TitleFacts& facts) {
  FilterTable& table = filter_table();
  const FilterRecord* deinterlace = table.deinterlace_filter();
  if (!deinterlace) return;
  facts.method = FilterTable::selected_item(*deinterlace);
  if (facts.method >= 1 && facts.method <= 5) {
    facts.method_name = string_text(kMethodNames[facts.method]);
  } else if (facts.method > 5) {
    const FilterRecord* mode = table.deinterlace_mode(facts.method);
    if (mode && mode->table.filter_name) facts.method_name = mode->table.filter_name;
  }
}

std::vector<int16_t> frame_audio_samples(EditSession& edit, int frame, bool unfiltered) {
  if (!edit.is_open() || !(edit.image().media.state & 0x4)) return {};
  FrameAudioRequest request;
  request.frame = frame;
  if (unfiltered) request.mode = FrameAudioMode::plain;
  const int64_t bytes = frame_audio_bytes(edit, request);
  if (bytes <= 0 || bytes > (int64_t{1} << 24)) return {};
  std::vector<std::byte> buffer(static_cast<std::size_t>(bytes));
  const int64_t got = frame_audio_read(edit, request, buffer);
  if (got <= 0) return {};
  // Sized by the bytes really read, not by those asked for; an odd last byte is dropped, so 7
  // bytes give 3 samples.
  std::vector<int16_t> samples(static_cast<std::size_t>(got) / 2);
  std::memcpy(samples.data(), buffer.data(), samples.size() * 2);
  return samples;
}

}  // namespace zenfir
