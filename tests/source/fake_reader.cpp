/*
 * Serves video frames, audio samples and format headers from one process-wide FakeMedia through a
 * built-in reader's function table. Handles carry no state of their own: the callbacks fetch that
 * same object, so a test changes what is served by editing fake_media() and finds the recorded
 * calls there. The FakeTable constructor resets the object, so media must be filled in after the
 * table is built. The uncapped read functions forward to the capped ones, which hold the logic.
 */
#include "source/fake_reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "audio/source_audio_conversion.h"
#include "sdk/zenfir_bitmap.h"

namespace zenfir::test {

namespace {

// Has static storage because fake_info hands out its address, which must stay valid after the
// call; the next fake_info overwrites it.
BITMAPINFOHEADER g_format;

// Rows are rounded up to whole bytes, then to a multiple of four: 7 pixels of 24 bits take 21
// bytes, padded to 24, so 4 rows need 96.
std::size_t frame_size(const FakeMedia& m) {
  return static_cast<std::size_t>(((m.bits * m.width + 7) / 8 + 3) / 4 * 4) * static_cast<std::size_t>(m.height);
}

INPUT_FILE_HANDLE ZF_API fake_open(const char*) { return &fake_media(); }
ZF_BOOL ZF_API fake_close(INPUT_FILE_HANDLE) { return ZF_TRUE; }

ZF_BOOL ZF_API fake_info(INPUT_FILE_HANDLE, INPUT_FILE_INFO* info) {
  FakeMedia& m = fake_media();
  g_format = BITMAPINFOHEADER{};
  g_format.biSize = 40;
  g_format.biWidth = m.width;
  g_format.biHeight = m.height;
  g_format.biPlanes = 1;
  g_format.biBitCount = m.bits;
  g_format.biCompression = m.compression;
  g_format.biSizeImage = static_cast<uint32_t>(frame_size(m));
  info->stream_flags = m.stream_flags | (m.wave.empty() ? 0u : uint32_t{INPUT_INFO_AUDIO});
  info->video_rate = m.rate;
  info->video_scale = m.scale;
  info->frame_count = m.frames;
  info->video_format = &g_format;
  // Comes from its own field, so a test can report a size other than the 40 in biSize.
  info->video_format_size = m.format_size;
  info->video_handler = m.handler;
  if (!m.wave.empty()) {
    info->audio_format = reinterpret_cast<WAVEFORMATEX*>(m.wave.data());
    info->audio_format_size = static_cast<int32_t>(m.wave.size());
    info->audio_sample_count = m.audio_samples;
  }
  return ZF_TRUE;
}

int fake_video(void*, int32_t frame, void* buffer, size_t capacity) {
  FakeMedia& m = fake_media();
  // Recorded before any check and with the flag bit still set, so refused and throwing reads show
  // up too, as does whether decoded data was asked for.
  m.video_reads.push_back(frame);
  const int32_t index = frame & ~int32_t{INPUT_READ_DECODED};
  if (index == m.throw_on_frame) throw std::runtime_error("damaged frame");
  if (index < 0 || index >= m.frames) return 0;
  // The index was checked against frames, not against this list, so a non-empty list needs at
  // least that many entries.
  if (!m.stored.empty()) {
    const auto& bytes = m.stored[static_cast<std::size_t>(index)];
    if (bytes.size() > capacity) return 0;
    std::memcpy(buffer, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
  }
  const std::size_t size = frame_size(m);
  if (size > capacity) return 0;
  std::memset(buffer, index & 0xFF, size);
  return static_cast<int>(size);
}

// Returns sample frames, not bytes, and shortens a read that crosses the end: with 100 samples, 20
// from 90 gives 10. A buffer too small for that gives 0, not a partial read.
int fake_audio(void*, int32_t start, int32_t count, void* buffer, size_t capacity) {
  FakeMedia& m = fake_media();
  m.audio_reads.emplace_back(start, count);
  WAVEFORMATEX wave{};
  std::memcpy(&wave, m.wave.data(), std::min(m.wave.size(), sizeof wave));
  const int32_t n = std::min(count, m.audio_samples - start);
  if (n <= 0 || static_cast<std::size_t>(n) * wave.nBlockAlign > capacity) return 0;
  // Sample frame s holds bytes (s + i) & 0xFF, so positions can be checked in the data.
  auto* out = static_cast<uint8_t*>(buffer);
  // With 4-byte sample frames and start 10, s = 2 writes 12, 13, 14, 15; the same position gives
  // the same bytes however a range is split.
  for (int32_t s = 0; s < n; ++s)
    for (int i = 0; i < wave.nBlockAlign; ++i) out[s * wave.nBlockAlign + i] = static_cast<uint8_t>(start + s + i);
  return n;
}

// This signature has no capacity, so SIZE_MAX turns the size check off and the caller must provide
// enough room.
int32_t ZF_API fake_read_video(INPUT_FILE_HANDLE h, int32_t frame, void* buffer) {
  return fake_video(h, frame, buffer, SIZE_MAX);
}
int32_t ZF_API fake_read_audio(INPUT_FILE_HANDLE h, int32_t start, int32_t count, void* buffer) {
  return fake_audio(h, start, count, buffer, SIZE_MAX);
}

ZF_BOOL ZF_API fake_is_keyframe(INPUT_FILE_HANDLE, int32_t frame) {
  const auto& keys = fake_media().keyframes;
  return keys.empty() || std::find(keys.begin(), keys.end(), frame) != keys.end();
}

int32_t ZF_API fake_audio_position(INPUT_FILE_HANDLE, int32_t position) {
  FakeMedia& m = fake_media();
  m.position_queries.push_back(position);
  // Integer division rounds down to the chunk's start: 2500 with chunks of 1024 gives 2048.
  if (m.position_chunk > 0) return position / m.position_chunk * m.position_chunk;
  return position + 1;
}

BuiltinReader make_reader() {
  BuiltinReader reader{};
  reader.table.flag = INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO;
  reader.table.name = "Fake Reader";
  reader.table.filefilter = "Any (*.*)\0*.*\0";
  reader.table.information = "test reader";
  reader.table.func_open = fake_open;
  reader.table.func_close = fake_close;
  reader.table.func_info_get = fake_info;
  reader.table.func_read_video = fake_read_video;
  reader.table.func_read_audio = fake_read_audio;
  reader.table.func_is_keyframe = fake_is_keyframe;
  reader.table.func_get_audio_position = fake_audio_position;
  reader.read_video_capped = fake_video;
  reader.read_audio_capped = fake_audio;
  return reader;
}

}  // namespace

FakeMedia& fake_media() {
  static FakeMedia media;
  return media;
}

const BuiltinReader& fake_reader() {
  static const BuiltinReader reader = make_reader();
  return reader;
}

FakeTable::FakeTable() {
  fake_media() = FakeMedia{};
  ReaderTableConfig config;
  config.builtins = {&fake_reader()};
  config.use_cache = false;
  table_.set_audio_converter_maker(source_audio_converter_maker());
  table_.startup(std::move(config));
}

// Leaves the media alone, so recorded calls can still be read until the next FakeTable resets
// them.
FakeTable::~FakeTable() { table_.shutdown(); }

// Builds the bytes that FakeMedia::wave expects. Stereo 16-bit at 48000 Hz gives a block of 4
// bytes and 192000 bytes per second.
std::vector<std::byte> pcm_format(uint16_t channels, uint32_t rate, uint16_t bits) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = ZF_WAVE_FORMAT_PCM;
  wave.nChannels = channels;
  wave.nSamplesPerSec = rate;
  wave.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
  wave.nAvgBytesPerSec = rate * wave.nBlockAlign;
  wave.wBitsPerSample = bits;
  std::vector<std::byte> bytes(sizeof wave);
  std::memcpy(bytes.data(), &wave, sizeof wave);
  return bytes;
}

}  // namespace zenfir::test
