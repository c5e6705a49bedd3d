/*
 * Turns the filters' private project data into a run of tagged byte blocks and back. A block is
 * the tag, a name length, the name with its NUL, a data length and the data. Saving asks a filter
 * for its size, lets it fill a shared buffer and appends the block; loading walks the blocks,
 * checks the lengths and passes the data to the filter with the matching key name. Both directions
 * use the same static buffer, so its contents last only until the next block.
 */
#include "filter/filter_project.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "filter/filter_registry.h"
#include "platform/guard.h"

namespace zenfir {

namespace {

// Lowest byte first, whatever the machine's byte order: 300 is stored as 2C 01 00 00.
void put_u32(std::vector<std::byte>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}

// The caller must have checked that four bytes remain at this offset.
std::uint32_t get_u32(std::span<const std::byte> bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

// One buffer for every call, grown when a larger block comes.
std::vector<std::byte>& project_buffer(std::size_t at_least) {
  static std::vector<std::byte> buffer;
  const std::size_t want = std::max(at_least, kMinProjectBuffer);
  // The buffer grows but does not shrink, and is zeroed only when it grows. Otherwise it still
  // holds bytes of an earlier block.
  if (buffer.size() < want) buffer.assign(want, std::byte{0});
  return buffer;
}

}  // namespace

std::vector<std::byte> save_filter_project_blocks(EditSession* edit, FilterTable& table) {
  std::vector<std::byte> out;
  for (FilterRecord* record : table.filters()) {
    FILTER* fp = &record->table;
    if (!fp->func_project_save) continue;
    const std::string name(table.key_name(*record));
    std::int32_t size = 0;
    // A null data pointer marks the size query; the second call below receives the buffer. A
    // filter that declines, fails or reports a size below 1 gets no block.
    const auto asked = guarded_value<ZF_BOOL>(kLabelProjectSave, name, [&] { return fp->func_project_save(fp, edit, nullptr, &size); });
    if (!asked || !*asked || size < 1) continue;
    auto& buffer = project_buffer(static_cast<std::size_t>(size));
    std::int32_t filled = size;
    const auto saved = guarded_value<ZF_BOOL>(kLabelProjectSave, name, [&] {
      return fp->func_project_save(fp, edit, buffer.data(), &filled);
    });
    if (!saved || !*saved) continue;
    // A size the buffer cannot hold would store bytes the filter never wrote.
    if (filled < 0 || static_cast<std::size_t>(filled) > buffer.size()) continue;
    // The loader rejects longer names and stops there, which would also lose the blocks that
    // follow. With the NUL counted, a name may have 255 bytes.
    if (name.size() + 1 > kMaxBlockNameBytes) continue;
    // A five-byte name (four letters and the NUL) with 10 data bytes makes a block of 18 + 4 + 5 +
    // 4 + 10 = 41 bytes.
    out.insert(out.end(), reinterpret_cast<const std::byte*>(kFilterProjectTag),
               reinterpret_cast<const std::byte*>(kFilterProjectTag) + kFilterProjectTagBytes);
    put_u32(out, static_cast<std::uint32_t>(name.size() + 1));
    const auto* text = reinterpret_cast<const std::byte*>(name.c_str());
    out.insert(out.end(), text, text + name.size() + 1);
    put_u32(out, static_cast<std::uint32_t>(filled));
    out.insert(out.end(), buffer.begin(), buffer.begin() + filled);
  }
  return out;
}

ProjectBlocksResult load_filter_project_blocks(std::span<const std::byte> bytes, EditSession* edit,
                                               FilterTable& table) {
  ProjectBlocksResult result;
  std::size_t at = 0;
  auto fail = [&](std::string why) {
    result.ok = false;
    result.error = std::move(why);
    return result;
  };
  // The offset stays within the span, so the subtraction cannot wrap. Bytes that are not a tag end
  // the loop without an error.
  while (bytes.size() - at >= kFilterProjectTagBytes &&
         std::memcmp(bytes.data() + at, kFilterProjectTag, kFilterProjectTagBytes) == 0) {
    std::size_t p = at + kFilterProjectTagBytes;
    if (bytes.size() - p < 4) return fail("filter block: name length missing");
    const std::uint32_t name_bytes = get_u32(bytes, p);
    p += 4;
    // Comparing with the bytes left, instead of adding the length to the offset, cannot overflow.
    if (name_bytes < 1 || name_bytes > kMaxBlockNameBytes || name_bytes > bytes.size() - p)
      return fail("filter block: name length out of range");
    const auto* name_start = reinterpret_cast<const char*>(bytes.data() + p);
    const void* terminator = std::memchr(name_start, '\0', name_bytes);
    if (!terminator) return fail("filter block: name not terminated");
    const std::string name(name_start, static_cast<const char*>(terminator));
    p += name_bytes;
    if (bytes.size() - p < 4) return fail("filter block: data size missing");
    const std::uint32_t data_bytes = get_u32(bytes, p);
    p += 4;
    if (data_bytes > bytes.size() - p || data_bytes > static_cast<std::uint32_t>(INT32_MAX))
      return fail("filter block: data beyond the end of the file");
    FilterRecord* target = nullptr;
    for (FilterRecord* record : table.filters())
      if (record->table.func_project_load && table.key_name(*record) == name) {
        target = record;
        break;
      }
    if (target) {
      auto& buffer = project_buffer(data_bytes);
      std::memcpy(buffer.data(), bytes.data() + p, data_bytes);
      FILTER* fp = &target->table;
      guarded_call(kLabelProjectLoad, name, [&] {
        fp->func_project_load(fp, edit, buffer.data(), static_cast<std::int32_t>(data_bytes));
      });
      // Counted even when the guarded callback fails. A block without a taker is not counted, but
      // is still skipped and consumed.
      ++result.delivered;
    }
    at = p + data_bytes;
    result.consumed = at;
  }
  return result;
}

}  // namespace zenfir
