#pragma once

// VFAPI readers (.vfp) seen through the input reader interface.
//
// Records are passed with their sizes on this build (sizeof), so that a reader built for
// the same platform checks them as its own. Every stream description is validated before
// it becomes a format: a stream whose numbers cannot describe a picture or a sound (zero
// scale, zero block align, absurd sizes) is left out instead of passed on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/library.h"
#include "sdk/zenfir_bitmap.h"
#include "sdk/zenfir_input.h"
#include "sdk/zenfir_vfapi.h"

namespace zenfir {

// What vfGetPluginInfo told about a reader, turned into reader-table terms.
struct VfapiDescription {
  uint32_t flag = 0;         // INPUT_FLAG_VIDEO / INPUT_FLAG_AUDIO from the supported streams
  std::string name;          // the description (also the information text)
  std::vector<std::string> filter;  // the file type with "|" as separator
};

// Calls vfGetPluginInfo of a loaded library; nullopt when the export is missing, fails or faults.
std::optional<VfapiDescription> describe_vfapi_library(Library& library);

// Fills functions from vfGetPluginFunc; false when the export is missing, fails, faults or
// leaves a function out.
bool bind_vfapi_library(Library& library, std::string_view reader_name, VF_PluginFunc& functions);

// The formats a VFAPI file is described with; kept per open slot.
struct VfapiFormats {
  BITMAPINFOHEADER video{};
  WAVEFORMATEX audio{};
};

// Guarded calls. Each returns the fallback of its entry point when the reader faults.
bool vfapi_open(const VF_PluginFunc& functions, std::string_view reader_name, const std::string& path,
                VFAPI_FILE_HANDLE* handle);
void vfapi_close(const VF_PluginFunc& functions, std::string_view reader_name, VFAPI_FILE_HANDLE handle);
// Zeroes info and fills it from the file and stream descriptions; the formats point into
// formats. True even when a stream is missing; false when the file information fails.
bool vfapi_file_info(const VF_PluginFunc& functions, std::string_view reader_name, VFAPI_FILE_HANDLE handle,
                     VfapiFormats& formats, INPUT_FILE_INFO& info);
// One frame, bottom-up with rows of ((width × bits + 7) / 8 + 3) / 4 × 4 bytes; bytes written
// or 0 (also when the frame does not fit capacity).
int vfapi_read_video(const VF_PluginFunc& functions, std::string_view reader_name, VFAPI_FILE_HANDLE handle,
                     int32_t frame, void* buffer, std::size_t capacity, int width, int height, int bits_per_pixel);
// count sample frames of block_align bytes each (fewer when capacity is smaller); delivered count.
int vfapi_read_audio(const VF_PluginFunc& functions, std::string_view reader_name, VFAPI_FILE_HANDLE handle,
                     int32_t start, int32_t count, void* buffer, std::size_t capacity, uint32_t block_align);

// Bytes of one bottom-up row; nullopt when the numbers give no sensible image.
std::optional<std::size_t> vfapi_row_bytes(int width, int bits_per_pixel);

}  // namespace zenfir
