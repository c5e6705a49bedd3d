// Encoders report their set-up at information level; keep the test output readable.
extern "C" {
#include <libavutil/log.h>
}

namespace {
const bool quiet_codec_log = (av_log_set_level(AV_LOG_ERROR), true);
}  // namespace
