#pragma once

// The output configuration file ("zenfir.sav" and the profiles' ".sav" files): the
// video compression record, the audio compression record and the output plug-in choice,
// behind a fixed header. 49,964 bytes, little-endian:
//
//     0   36     "Zenfir OutputConfigFile version 0.2" and its NUL
//    36   24704  video compression settings
//  24740  8548   audio compression settings
//  33288  16676  output plug-in name and settings
//
// Words that only a running encoder or converter means are written as 0 and ignored
// when read. A file that is missing, foreign or damaged leaves every setting zero.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zenfir {

struct EditSessionImage;
class EditSession;
struct VideoCompressorImage;

inline constexpr std::string_view kOutputConfigFileHeader = "Zenfir OutputConfigFile version 0.2";
inline constexpr std::size_t kOutputConfigHeaderBytes = 36;
inline constexpr std::size_t kOutputConfigVideoOffset = 36;
inline constexpr std::size_t kOutputConfigAudioOffset = 24740;
inline constexpr std::size_t kOutputConfigPluginOffset = 33288;
inline constexpr std::size_t kOutputConfigPluginBytes = 16676;
inline constexpr std::size_t kOutputConfigBytes = 49964;

// The plug-in block: name (256 bytes), settings (16384 bytes), their length, 32 unused.
inline constexpr std::size_t kPluginNameBytes = 256;
inline constexpr std::size_t kPluginSettingsOffset = 256;
inline constexpr std::size_t kPluginSettingsCapacity = 16384;
inline constexpr std::size_t kPluginSettingsLengthOffset = 16640;

// Clears what only a running encoder means: handle, counters, input format, budgets and
// buffers. Also brings damaged settings into their ranges.
void clear_compressor_runtime(VideoCompressorImage& record);

// The session's three records as the whole file.
std::vector<std::byte> output_config_bytes(const EditSessionImage& session);

// Replaces the session's three records with those of a stored file. Every record is
// cleared first; false (and all zero) when the bytes are not such a file.
bool output_config_apply(EditSessionImage& session, std::span<const std::byte> file, std::string* error = nullptr);

// Reads a file into the session: always true (a missing or foreign file leaves zeros).
bool output_config_read(EditSessionImage& session, const std::filesystem::path& path);
bool output_config_read(EditSession& session, const std::filesystem::path& path);
// Writes the file atomically; false when it cannot be written.
bool output_config_write(const EditSessionImage& session, const std::filesystem::path& path);
bool output_config_write(const EditSession& session, const std::filesystem::path& path);

// "zenfir.sav" in the settings folder.
std::filesystem::path program_output_config_path();

}  // namespace zenfir
