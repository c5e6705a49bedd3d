// Output configuration files and the codec settings blocks inside them, from any bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "edit/session_image.h"
#include "output/codec_catalog.h"
#include "output/codec_options.h"
#include "output/output_config_file.h"
#include "edit/video_compressor_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const auto session = std::make_unique<zenfir::EditSessionImage>();
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  // Short inputs are tried as they are and behind a valid header, so that the records
  // themselves get exercised too.
  zenfir::output_config_apply(*session, bytes);
  if (size <= zenfir::kOutputConfigBytes - zenfir::kOutputConfigHeaderBytes) {
    static std::byte file[zenfir::kOutputConfigBytes];
    std::memset(file, 0, sizeof file);
    std::memcpy(file, zenfir::kOutputConfigFileHeader.data(), zenfir::kOutputConfigFileHeader.size());
    std::memcpy(file + zenfir::kOutputConfigHeaderBytes, data, size);
    if (zenfir::output_config_apply(*session, file)) {
      const auto stored = zenfir::output_config_bytes(*session);
      if (stored.size() != zenfir::kOutputConfigBytes) __builtin_trap();
      const auto& video = *reinterpret_cast<const zenfir::VideoCompressorImage*>(session->video_compression);
      if (video.state_size < 0 || video.state_size > static_cast<int32_t>(zenfir::kCompressorStateCapacity))
        __builtin_trap();
    }
  }
  for (const zenfir::CodecDescriptor& d : zenfir::codec_catalog()) zenfir::codec_settings_from_state(d, bytes);
  return 0;
}
