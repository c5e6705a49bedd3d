#include "input/input_plugin.h"

#include <cstring>

#include "core/plugin_loader.h"
#include "input/reader_entry.h"

namespace zenfir {

namespace {

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Cuts text to at most max_bytes without splitting a UTF-8 sequence.
std::string cut_on_character(const char* text, std::size_t length, std::size_t max_bytes) {
  if (length <= max_bytes) return std::string(text, length);
  std::size_t end = max_bytes;
  while (end > 0 && is_utf8_continuation(text[end])) --end;
  return std::string(text, end);
}

}  // namespace

std::string copy_plugin_text(const char* text, std::size_t max_bytes) {
  if (!text) return {};
  // Reading one byte past the limit tells a text that is exactly max_bytes long from a
  // longer one, and where a cut may fall.
  const std::size_t length = strnlen(text, max_bytes + 1);
  return cut_on_character(text, length, max_bytes);
}

std::vector<std::string> copy_plugin_filter(const char* list, std::size_t max_bytes) {
  std::vector<std::string> strings;
  if (!list) return strings;
  std::size_t offset = 0;
  while (offset < max_bytes) {
    const std::size_t room = max_bytes - offset;
    const std::size_t length = strnlen(list + offset, room);
    if (length == 0) break;  // the empty string that ends the list
    // The string and its NUL, plus the final empty string, must fit.
    if (length + 2 > room) break;
    strings.emplace_back(list + offset, length);
    offset += length + 1;
  }
  return strings;
}

std::string join_filter(const std::vector<std::string>& strings) {
  std::string joined;
  for (const std::string& text : strings) {
    joined += text;
    joined += '\0';
  }
  return joined;
}

std::vector<std::string> split_filter(std::string_view joined) {
  std::vector<std::string> strings;
  while (!joined.empty()) {
    const std::size_t end = joined.find('\0');
    const std::string_view text = joined.substr(0, end);
    if (text.empty()) break;
    strings.emplace_back(text);
    if (end == std::string_view::npos) break;
    joined.remove_prefix(end + 1);
  }
  return strings;
}

std::optional<InputPluginTableCopy> read_input_plugin_table(Library& library) {
  InputPluginTableCopy copy;
  bool found = false;
  // The table and its strings live in plug-in memory: a bad pointer there is the plug-in's
  // fault and must not take the program down.
  const ExportCall call = call_plugin_export<INPUT_PLUGIN_TABLE*()>(
      library, ZF_EXPORT_GET_INPUT_PLUGIN_TABLE, "GetInputPluginTable()", [&](auto* get_table) {
        const INPUT_PLUGIN_TABLE* table = get_table();
        if (!table) return;
        std::memcpy(&copy.table, table, sizeof copy.table);
        copy.name = copy_plugin_text(copy.table.name, kReaderNameMax);
        copy.filter = copy_plugin_filter(copy.table.filefilter, kReaderFilterMax);
        copy.information = copy_plugin_text(copy.table.information, kReaderInformationMax);
        found = true;
      });
  if (call != ExportCall::done || !found) return std::nullopt;
  copy.table.name = nullptr;
  copy.table.filefilter = nullptr;
  copy.table.information = nullptr;
  // Host bits are the host's to give: a plug-in claiming to be built in would be trusted
  // with the capacity-checked entry points it does not have.
  copy.table.flag &= ~static_cast<uint32_t>(INPUT_FLAG_HAS_CONFIG | INPUT_FLAG_BUILTIN | INPUT_FLAG_VFAPI);
  if (copy.table.func_config) copy.table.flag |= INPUT_FLAG_HAS_CONFIG;
  return copy;
}

}  // namespace zenfir
