/*
 * Reads a whole file into memory and turns its nested chunks into a tree, checking the structure
 * on the way. walk_riff starts a recursive descent over the byte range; each level stays inside
 * its parent's range, and the first fault sets file.error and stops the parse. A fault found
 * during the descent leaves top empty, so callers check error before they use top. The lookups
 * then search the finished tree and return pointers into it, valid only while that tree stays
 * unchanged.
 */
#include "riff_walker.h"

#include <fstream>
#include <iterator>

namespace zenfir::test {
namespace {

bool is_list(const std::string& id) { return id == "RIFF" || id == "LIST"; }

bool walk(RiffFile& file, uint64_t begin, uint64_t end, std::vector<RiffChunk>& out, int depth) {
  uint64_t at = begin;
  while (at + 8 <= end) {
    RiffChunk chunk;
    chunk.id = file.code(at);
    chunk.offset = at;
    chunk.size = file.u32(at + 4);
    // The sum is 64-bit, so a huge size field cannot wrap past this check.
    if (chunk.data_offset() + chunk.size > end) {
      file.error = "chunk " + chunk.id + " at " + std::to_string(at) + " runs past its parent";
      return false;
    }
    // For odd sizes end() counts the pad: a chunk at 100 with size 5 has data at 108 to 112, its
    // pad at 113 and end() 114.
    if ((chunk.size & 1) && chunk.end() <= end && file.bytes[chunk.end() - 1] != 0) {
      file.error = "pad byte after " + chunk.id + " at " + std::to_string(at) + " is not zero";
      return false;
    }
    if ((chunk.size & 1) && chunk.end() > end) {
      file.error = "pad byte after " + chunk.id + " at " + std::to_string(at) + " is missing";
      return false;
    }
    // Lists at depth 8 or deeper stay leaves with an empty type, which bounds the recursion.
    if (is_list(chunk.id) && depth < 8) {
      if (chunk.size < 4) {
        file.error = "list at " + std::to_string(at) + " has no type";
        return false;
      }
      chunk.type = file.code(at + 8);
      // Children start after the 4-byte type and stop before the list's own pad byte.
      if (!walk(file, at + 12, chunk.data_offset() + chunk.size, chunk.children, depth + 1)) return false;
    }
    at = chunk.end();
    out.push_back(std::move(chunk));
  }
  // At depth 0 the leftover is left for walk_riff to report.
  if (at != end && depth > 0) {
    file.error = "list ending at " + std::to_string(end) + " has " + std::to_string(end - at) + " stray bytes";
    return false;
  }
  return true;
}

}  // namespace

const RiffChunk* RiffChunk::find(std::string_view name) const {
  for (const RiffChunk& child : children) {
    // Pre-order: a match nested in an earlier child wins over a later sibling.
    if (child.id == name || (is_list(child.id) && child.type == name)) return &child;
    if (const RiffChunk* inner = child.find(name)) return inner;
  }
  return nullptr;
}

std::vector<const RiffChunk*> RiffChunk::find_all(std::string_view name) const {
  std::vector<const RiffChunk*> found;
  for (const RiffChunk& child : children) {
    if (child.id == name || (is_list(child.id) && child.type == name)) found.push_back(&child);
    std::vector<const RiffChunk*> inner = child.find_all(name);
    found.insert(found.end(), inner.begin(), inner.end());
  }
  return found;
}

uint32_t RiffFile::u32(uint64_t offset) const {
  // Out-of-range reads give 0, the same as a stored zero.
  if (offset + 4 > bytes.size()) return 0;
  return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
         uint32_t(bytes[offset + 3]) << 24;
}
uint16_t RiffFile::u16(uint64_t offset) const {
  if (offset + 2 > bytes.size()) return 0;
  return uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}
uint64_t RiffFile::u64(uint64_t offset) const { return u32(offset) | uint64_t(u32(offset + 4)) << 32; }
std::string RiffFile::code(uint64_t offset) const {
  if (offset + 4 > bytes.size()) return {};
  return std::string(reinterpret_cast<const char*>(bytes.data() + offset), 4);
}

RiffFile walk_riff(const std::string& path) {
  RiffFile file;
  std::ifstream in(path, std::ios::binary);
  file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty and ends here too.
  if (file.bytes.size() < 12) {
    file.error = "file too short";
    return file;
  }
  // Top level: RIFF segments back to back, nothing else.
  uint64_t at = 0;
  while (at < file.bytes.size()) {
    std::vector<RiffChunk> one;
    if (!walk(file, at, file.bytes.size(), one, 0)) return file;
    // Nothing was parsed because fewer than 8 bytes, less than a header, remained.
    if (one.empty()) {
      file.error = "stray bytes at the end of the file";
      return file;
    }
    for (RiffChunk& chunk : one) {
      if (chunk.id != "RIFF") {
        file.error = "top-level chunk " + chunk.id + " is not RIFF";
        return file;
      }
      at = chunk.end();
      file.top.push_back(std::move(chunk));
    }
    if (at + 8 > file.bytes.size() && at != file.bytes.size()) {
      file.error = "stray bytes at the end of the file";
      return file;
    }
  }
  return file;
}

}  // namespace zenfir::test
