#pragma once

// Picture memory for our decoders. libavcodec's own allocator takes every picture
// buffer from small pages and fills it with zeros when its pool grows; a decoder whose
// pictures are held for a while (decoding ahead keeps a ring of them) grows its pool by
// a dozen 1080p pictures at the start of every file, each one about 750 page faults.
// Planes of a megabyte or more come here from blocks on huge pages instead: a handful of
// faults per picture, and far fewer TLB misses while the codec reads its reference
// pictures. Layout (line sizes, alignment, padding) follows libavcodec's own rules, so a
// decoder sees no difference.

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zenfir {

// Before avcodec_open2: the context takes its video pictures from a pool of its own.
// Codecs that allocate their pictures themselves, palette and hardware formats keep
// libavcodec's allocator. false when the pool could not be made (nothing changes then).
bool use_decoder_frame_pool(AVCodecContext& context);

// Frees the context and then its pool; pictures still referenced elsewhere stay valid
// until they are released. For every context, whether it has a pool or not.
void free_decoder_context(AVCodecContext* context);

}  // namespace zenfir
