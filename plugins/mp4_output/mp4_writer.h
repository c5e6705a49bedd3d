// Writes one job into an MP4, MKV or MOV file with libavformat / libavcodec.
#pragma once

#include <string>

#include "mp4_settings.h"
#include "sdk/zenfir_output.h"

namespace mp4_output {

// True when the whole job was written; `problem` says why not otherwise (empty after a
// user abort).
bool write_job(OUTPUT_JOB_INFO& job, const Settings& settings, std::string& problem);

}  // namespace mp4_output
