// Reads the includes of every source file of the layered folders and reports each one that
// goes against the order of cmake/layers.txt: a file may include headers of its own folder
// and of folders listed before it, Qt headers only where the list allows them, and
// "resources/message_box.h" nowhere the list marks "noboxes": operations of those folders
// reach the user only through the reporter their caller hands in.
//
//   zenfir_layer_check SOURCE_ROOT
//
// Exit status 0 when the tree keeps the order, 1 when it does not (each fault on stderr as
// file:line: text), 2 when the list cannot be read.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
  std::string folder;  // relative to the source root, with "/" separators
  bool qt = false;
  bool no_boxes = false;
};

constexpr std::string_view kMessageBoxHeader = "resources/message_box.h";

std::optional<std::vector<Layer>> read_layers(const fs::path& list) {
  std::ifstream in(list);
  if (!in) return std::nullopt;
  std::vector<Layer> layers;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line[0] == ' ' || line[0] == '\t') continue;
    std::istringstream words(line);
    Layer layer;
    std::string library, flag;
    if (!(words >> layer.folder >> library)) continue;
    while (words >> flag) {
      if (flag == "qt") layer.qt = true;
      else if (flag == "noboxes") layer.no_boxes = true;
    }
    layers.push_back(layer);
  }
  return layers;
}

// The layer a path (relative to the root) belongs to: the longest listed folder it lies in.
int layer_of(const std::vector<Layer>& layers, std::string_view path) {
  int best = -1;
  std::size_t best_length = 0;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const std::string& folder = layers[i].folder;
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/' &&
        folder.size() > best_length) {
      best = static_cast<int>(i);
      best_length = folder.size();
    }
  }
  return best;
}

bool is_source(const fs::path& path) {
  const std::string extension = path.extension().string();
  return extension == ".cpp" || extension == ".h" || extension == ".c";
}

// The header named by an #include line: `quoted` tells "..." from <...>.
std::optional<std::string> included(std::string_view line, bool& quoted) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string_view::npos || line[i] != '#') return std::nullopt;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string_view::npos || line.compare(i, 7, "include") != 0) return std::nullopt;
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string_view::npos || (line[i] != '"' && line[i] != '<')) return std::nullopt;
  quoted = line[i] == '"';
  const std::size_t end = line.find(quoted ? '"' : '>', i + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(i + 1, end - i - 1));
}

bool is_qt_header(std::string_view header) {
  return header.size() > 1 && header[0] == 'Q' && ((header[1] >= 'A' && header[1] <= 'Z') || header[1] == 't');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zenfir_layer_check SOURCE_ROOT\n");
    return 2;
  }
  const fs::path root = argv[1];
  const auto layers = read_layers(root / "cmake" / "layers.txt");
  if (!layers || layers->empty()) {
    std::fprintf(stderr, "zenfir_layer_check: cannot read %s\n", (root / "cmake" / "layers.txt").c_str());
    return 2;
  }

  std::vector<std::string> faults;
  std::size_t files = 0;
  for (const Layer& layer : *layers) {
    const fs::path folder = root / layer.folder;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    std::vector<fs::path> sources;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file() && is_source(it->path())) sources.push_back(it->path());
    }
    std::sort(sources.begin(), sources.end());
    for (const fs::path& source : sources) {
      const std::string relative = fs::relative(source, root).generic_string();
      const int own = layer_of(*layers, relative);
      if (own < 0 || (*layers)[static_cast<std::size_t>(own)].folder != layer.folder) continue;  // a deeper layer's
      ++files;
      std::ifstream in(source);
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        bool quoted = false;
        const auto header = included(line, quoted);
        if (!header) continue;
        const std::string where = relative + ":" + std::to_string(number) + ": ";
        if (!quoted) {
          if (is_qt_header(*header) && !(*layers)[static_cast<std::size_t>(own)].qt)
            faults.push_back(where + "Qt header <" + *header + "> outside the user interface");
          continue;
        }
        if (*header == kMessageBoxHeader && (*layers)[static_cast<std::size_t>(own)].no_boxes)
          faults.push_back(where + layer.folder + "/ may not include \"" + *header +
                           "\" (its messages go through the caller's reporter)");
        const int target = layer_of(*layers, *header);
        if (target > own)
          faults.push_back(where + layer.folder + "/ may not include \"" + *header + "\" (" +
                           (*layers)[static_cast<std::size_t>(target)].folder + "/ is above it)");
      }
    }
  }
  for (const std::string& fault : faults) std::fprintf(stderr, "%s\n", fault.c_str());
  std::printf("%zu files read, %zu includes against the order\n", files, faults.size());
  return faults.empty() ? 0 : 1;
}
