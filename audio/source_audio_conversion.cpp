/*
 * Adapts AudioConverter to the interface the source readers call, passing arguments and results
 * through unchanged, and supplies the maker that creates such adapters.
 */
#include "audio/source_audio_conversion.h"

#include "audio/audio_converter.h"

namespace zenfir {
namespace {

class ConverterForSources final : public SourceAudioConverter {
 public:
  bool open(std::span<const std::byte> source_format, std::span<const std::byte> target_format) override {
    return converter_.open(source_format, target_format);
  }
  bool convert(std::span<const std::byte> in, std::vector<std::byte>& out) override {
    return converter_.convert(in, out);
  }
  bool finish(std::vector<std::byte>& out) override { return converter_.finish(out); }
  bool reset() override { return converter_.reset(); }

 private:
  AudioConverter converter_;
};

}  // namespace

SourceAudioConverterMaker source_audio_converter_maker() {
  // Every call builds a new adapter with its own AudioConverter member, so streams share no
  // adapter.
  return [] { return std::make_unique<ConverterForSources>(); };
}

}  // namespace zenfir
