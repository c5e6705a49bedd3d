#pragma once

// Small helpers of the audio tests: sample buffers, a WAV reader for ffmpeg-made
// fixtures, and feeding a converter in pieces.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_converter.h"

namespace zenfir::test {

inline std::vector<std::byte> to_bytes(std::string_view s) {
  const auto* p = reinterpret_cast<const std::byte*>(s.data());
  return {p, p + s.size()};
}

inline std::vector<std::byte> s16_bytes(const std::vector<int16_t>& samples) {
  std::vector<std::byte> out(samples.size() * 2);
  std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

inline std::vector<int16_t> s16_samples(std::span<const std::byte> bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// A 16-bit tone with a little noise, interleaved, deterministic.
inline std::vector<int16_t> tone(std::size_t frames, int channels, uint32_t rate, double hz = 440.0) {
  std::vector<int16_t> out(frames * channels);
  uint32_t noise = 12345;
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1103515245u + 12345u;
      const double v = 12000.0 * std::sin(2 * M_PI * hz * (c + 1) * i / rate) + static_cast<int>((noise >> 16) % 64) - 32;
      out[i * channels + c] = static_cast<int16_t>(std::lround(v));
    }
  return out;
}

// Pseudo-random bytes (every value, extreme samples included).
inline std::vector<std::byte> noise_bytes(std::size_t n, uint32_t seed) {
  std::vector<std::byte> out(n);
  for (auto& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = std::byte(seed >> 24);
  }
  return out;
}

// Feeds `in` in pieces of `piece` bytes (0 = all at once), then finishes; returns all output.
inline std::vector<std::byte> convert_in_pieces(AudioConverter& c, std::span<const std::byte> in, std::size_t piece,
                                                bool finish = true, bool* ok = nullptr) {
  std::vector<std::byte> all, out;
  bool good = true;
  if (piece == 0) piece = in.size() ? in.size() : 1;
  for (std::size_t at = 0; at < in.size(); at += piece) {
    good = c.convert(in.subspan(at, std::min(piece, in.size() - at)), out) && good;
    all.insert(all.end(), out.begin(), out.end());
  }
  if (finish) {
    good = c.finish(out) && good;
    all.insert(all.end(), out.begin(), out.end());
  }
  if (ok) *ok = good;
  return all;
}

struct WavFile {
  std::vector<std::byte> format;  // the fmt chunk
  std::vector<std::byte> data;    // the data chunk
};

// Reads the fmt and data chunks of a RIFF WAVE file made by a trusted tool.
inline std::optional<WavFile> parse_wav(std::string_view file) {
  if (file.size() < 12 || file.substr(0, 4) != "RIFF" || file.substr(8, 4) != "WAVE") return std::nullopt;
  WavFile wav;
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    const std::string_view id = file.substr(at, 4);
    uint32_t size;
    std::memcpy(&size, file.data() + at + 4, 4);
    const std::size_t body = at + 8;
    const std::size_t len = std::min<std::size_t>(size, file.size() - body);
    if (id == "fmt ") wav.format = to_bytes(file.substr(body, len));
    if (id == "data") wav.data = to_bytes(file.substr(body, len));
    at = body + size + (size & 1);
  }
  if (wav.format.empty()) return std::nullopt;
  return wav;
}

// A RIFF WAVE file around a format and data.
inline std::string make_wav(std::span<const std::byte> format, std::span<const std::byte> data) {
  std::string out = "RIFF____WAVE";
  auto put32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  out += "fmt ";
  put32(static_cast<uint32_t>(format.size()));
  out.append(reinterpret_cast<const char*>(format.data()), format.size());
  if (format.size() & 1) out.push_back('\0');
  out += "data";
  put32(static_cast<uint32_t>(data.size()));
  out.append(reinterpret_cast<const char*>(data.data()), data.size());
  if (data.size() & 1) out.push_back('\0');
  const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
  std::memcpy(out.data() + 4, &riff, 4);
  return out;
}

}  // namespace zenfir::test
