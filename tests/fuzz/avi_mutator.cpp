// Mutations that know the RIFF structure, so that the fuzzer reaches the parser's paths
// behind well-formed headers: chunk sizes set to edge values, header fields (rates, scales,
// lengths, formats, index entries) set to extremes, chunks removed, doubled or moved, the
// file cut at or inside a chunk, stream digits and suffixes swapped. Half of the time the
// fuzzer's own byte mutations run instead.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

struct Chunk {
  std::size_t header;  // position of the id
  std::size_t end;     // one past its data (cut at the end of the file)
  bool list;
};

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Every chunk of the tree, lists entered, at most a few thousand.
void collect(const std::uint8_t* data, std::size_t size, std::size_t from, std::size_t to, int depth,
             std::vector<Chunk>& out) {
  std::size_t at = from;
  while (at + 8 <= to && out.size() < 4096) {
    const std::uint32_t declared = le32(data + at + 4);
    const std::size_t end = std::min<std::size_t>(to, at + 8 + static_cast<std::size_t>(declared));
    const bool list = std::memcmp(data + at, "LIST", 4) == 0 || std::memcmp(data + at, "RIFF", 4) == 0;
    out.push_back({at, end, list});
    if (list && depth < 4 && at + 12 <= end) collect(data, size, at + 12, end, depth + 1, out);
    const std::size_t next = at + 8 + static_cast<std::size_t>(declared) + (declared & 1);
    if (next <= at || next > to) break;
    at = next;
  }
}

constexpr std::uint32_t kInteresting[] = {0,          1,          2,          0x7F,       0x80,
                                          0xFF,       0x100,      0x7FFF,     0x8000,     0xFFFF,
                                          0x10000,    0x00A40001, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000,
                                          0xFFFFFFFE, 0xFFFFFFFF, 1000000,    30000,      1001};

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  std::minstd_rand random(seed);
  auto below = [&](std::size_t n) { return n == 0 ? std::size_t{0} : static_cast<std::size_t>(random() % n); };
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || random() % 2 == 0)
    return LLVMFuzzerMutate(data, size, max_size);

  std::vector<Chunk> chunks;
  collect(data, size, 0, size, 0, chunks);
  if (chunks.empty()) return LLVMFuzzerMutate(data, size, max_size);
  const Chunk c = chunks[below(chunks.size())];
  const std::uint32_t value = kInteresting[below(std::size(kInteresting))];

  switch (below(7)) {
    case 0: {  // the chunk's size to an edge value or off by a little
      const std::uint32_t declared = le32(data + c.header + 4);
      const std::uint32_t sizes[] = {value, declared + 1, declared - 1, declared * 2, static_cast<std::uint32_t>(size)};
      put_le32(data + c.header + 4, sizes[below(std::size(sizes))]);
      return size;
    }
    case 1: {  // a 4-byte field of the chunk's data (headers, formats, index entries)
      if (c.end < c.header + 12) return LLVMFuzzerMutate(data, size, max_size);
      const std::size_t fields = (std::min<std::size_t>(c.end, c.header + 8 + 256) - c.header - 8) / 4;
      put_le32(data + c.header + 8 + 4 * below(fields), value);
      return size;
    }
    case 2: {  // the chunk removed
      std::memmove(data + c.header, data + c.end, size - c.end);
      return size - (c.end - c.header);
    }
    case 3: {  // the chunk doubled in place
      const std::size_t length = c.end - c.header;
      if (size + length > max_size) return LLVMFuzzerMutate(data, size, max_size);
      std::memmove(data + c.end + length, data + c.end, size - c.end);
      std::memmove(data + c.end, data + c.header, length);
      return size + length;
    }
    case 4:  // cut at the chunk or inside it
      return std::max<std::size_t>(1, random() % 2 ? c.header : c.header + below(c.end - c.header + 1));
    case 5: {  // the stream digits or the suffix of a chunk id
      static const char* const ids[] = {"00dc", "00db", "01wb", "00wb", "01dc", "ix00", "ix01", "JUNK", "LIST", "idx1"};
      std::memcpy(data + c.header, ids[below(std::size(ids))], 4);
      return size;
    }
    default: {  // a chunk moved to the end of the file
      const std::size_t length = c.end - c.header;
      std::vector<std::uint8_t> copy(data + c.header, data + c.end);
      std::memmove(data + c.header, data + c.end, size - c.end);
      std::memcpy(data + size - length, copy.data(), length);
      return size;
    }
  }
}
