/*
 * Copies in three stages: an ordinary head up to a 16-byte boundary, streaming stores for the
 * middle and an ordinary tail; one fence afterwards can cover several copies.
 */
#include "platform/stream_copy.h"

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace zenfir {

void copy_streaming(void* destination, const void* source, std::size_t bytes) {
  auto* out = static_cast<unsigned char*>(destination);
  const auto* in = static_cast<const unsigned char*>(source);
  // Small copies gain nothing and the head and tail need ordinary stores anyway.
  if (bytes < 256) {
    std::memcpy(out, in, bytes);
    return;
  }
  // The streaming store faults on an unaligned destination. An address 5 past a boundary gives a
  // head of 11; the maximum of 15 always fits in the 256 or more bytes.
  const std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(out) % 16) % 16;
  std::memcpy(out, in, head);
  out += head;
  in += head;
  bytes -= head;
  std::size_t blocks = bytes / 64;
  for (; blocks > 0; --blocks, out += 64, in += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 48), d);
  }
  bytes %= 64;
  for (; bytes >= 16; bytes -= 16, out += 16, in += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
  std::memcpy(out, in, bytes);
}

// Streaming stores are weakly ordered, so without the fence another thread could see the hand-over
// before the data.
void finish_streaming() { _mm_sfence(); }

}  // namespace zenfir
