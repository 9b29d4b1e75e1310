#include "interp/FontMap.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/FontFileNames.h"
#include "interp/ArgumentList.h"
#include "platform/FolderListing.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';
constexpr char kListSeparator = ';';
#else
constexpr char kSeparator = '/';
constexpr char kListSeparator = ':';
#endif

// The interpreter's own map of its standard fonts and their aliases: a map
// setting replaces it, so it is named first.
constexpr char kInterpreterMap[] = "Fontmap.GS";
constexpr char kMapPrefix[] = "pffm";
constexpr char kMapSuffix[] = ".map";
// Changed whenever what a map holds for the same files changes.
constexpr char kMapFormat[] = "pdffilter font map 1";

struct FontFile {
  std::string path;
  std::uint64_t size;
  std::int64_t modified;
};

struct Entry {
  std::string name;
  bool isFolder;
  std::uint64_t size;
  std::int64_t modified;
};

bool collectEntry(const platform::FolderEntry& entry, void* context) {
  auto* entries = static_cast<std::vector<Entry>*>(context);
  if (entries->size() >= kMaxFontFiles) return false;
  entries->push_back({entry.name, entry.isFolder, entry.size, entry.modified});
  return true;
}

// Every file below the folder, each folder's entries in name order, so that
// the same contents always give the same list; false when the folder is
// deeper or fuller than the limits or cannot be read.
bool listFontFiles(const std::string& root, std::vector<FontFile>* files) {
  struct Pending {
    std::string path;
    int depth;
  };
  std::vector<Pending> pending{{root, 0}};
  while (!pending.empty()) {
    Pending folder = std::move(pending.back());
    pending.pop_back();
    std::vector<Entry> entries;
    if (!platform::listFolder(folder.path.c_str(), collectEntry, &entries)) {
      if (folder.depth == 0) return false;
      continue;
    }
    if (entries.size() >= kMaxFontFiles) return false;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    // Folders are walked in name order after the files: pushed in reverse.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (!it->isFolder) continue;
      if (folder.depth + 1 > kMaxFontFolderDepth) return false;
      pending.push_back({folder.path + kSeparator + it->name, folder.depth + 1});
    }
    for (const Entry& entry : entries) {
      if (entry.isFolder) continue;
      files->push_back({folder.path + kSeparator + entry.name, entry.size, entry.modified});
      if (files->size() > kMaxFontFiles) return false;
    }
  }
  return true;
}

std::uint64_t mix(std::uint64_t hash, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}

std::uint64_t signatureOf(const std::string& root, const std::vector<FontFile>& files) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  hash = mix(hash, kMapFormat, sizeof kMapFormat);
  hash = mix(hash, root.c_str(), root.size() + 1);
  for (const FontFile& file : files) {
    hash = mix(hash, file.path.c_str(), file.path.size() + 1);
    hash = mix(hash, &file.size, sizeof file.size);
    hash = mix(hash, &file.modified, sizeof file.modified);
  }
  return hash;
}

// The name a font file gives itself, read from its first bytes and, for an
// sfnt file, its naming table.
bool fontNameOf(const std::string& path, char name[kFontNameSize]) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<std::uint8_t> head(kFontHeadBytes);
  const std::size_t got = std::fread(head.data(), 1, head.size(), file);
  bool found = false;
  FontNameTable table;
  switch (probeFontFile(head.data(), got, &table)) {
    case FontFileKind::Type1: found = type1FontName(head.data(), got, name); break;
    case FontFileKind::Sfnt: {
      std::vector<std::uint8_t> names(table.length);
      found = table.offset <= 0x7FFFFFFFu && std::fseek(file, static_cast<long>(table.offset), SEEK_SET) == 0 &&
              std::fread(names.data(), 1, names.size(), file) == names.size() &&
              sfntPostScriptName(names.data(), names.size(), name);
      break;
    }
    case FontFileKind::NotAFont: break;
  }
  std::fclose(file);
  return found;
}

// A file's name inside a string of the interpreter's language.
std::string quoted(const std::string& path) {
  std::string text = "(";
  for (char c : path) {
    if (c == '\\' || c == '(' || c == ')') text += '\\';
    text += c;
  }
  return text + ")";
}

std::string headerLine(std::uint64_t signature) {
  char line[80];
  std::snprintf(line, sizeof line, "%% %s %016llx\n", kMapFormat, static_cast<unsigned long long>(signature));
  return line;
}

// The map's text: the first file of each name wins, as the files are
// listed.
std::string mapText(const std::vector<FontFile>& files, std::uint64_t signature) {
  std::string text = headerLine(signature);
  std::vector<std::string> seen;
  for (const FontFile& file : files) {
    char name[kFontNameSize];
    if (!fontNameOf(file.path, name)) continue;
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.emplace_back(name);
    text += '/';
    text += name;
    text += ' ';
    text += quoted(file.path);
    text += " ;\n";
  }
  return text;
}

bool holdsHeader(const std::string& path, const std::string& header) {
  if (!platform::isOwnPrivateFile(path.c_str())) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string start(header.size(), '\0');
  const bool same = std::fread(start.data(), 1, start.size(), file) == start.size() && start == header;
  std::fclose(file);
  return same;
}

struct StaleMaps {
  std::string keep;
  std::vector<std::string> names;
};

bool collectStaleMap(const platform::FolderEntry& entry, void* context) {
  auto* stale = static_cast<StaleMaps*>(context);
  const std::size_t length = std::strlen(entry.name);
  constexpr std::size_t kNameLength = sizeof kMapPrefix - 1 + 16 + sizeof kMapSuffix - 1;
  if (!entry.isFolder && length == kNameLength && std::strncmp(entry.name, kMapPrefix, sizeof kMapPrefix - 1) == 0 &&
      std::strcmp(entry.name + length - (sizeof kMapSuffix - 1), kMapSuffix) == 0 && stale->keep != entry.name) {
    stale->names.emplace_back(entry.name);
  }
  return stale->names.size() < 64;
}

// Writes the map under its final name in one step, and removes the maps of
// the folder's earlier contents, so that the temporary folder holds one
// map per fonts folder state in use rather than one per change.
bool writeMap(const std::string& temp, const std::string& target, const std::string& text) {
  char staging[platform::kMaxPath];
  if (!platform::createTempFile(temp.c_str(), "pfm", staging, sizeof staging)) return false;
  std::FILE* file = std::fopen(staging, "wb");
  bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file != nullptr) written = std::fclose(file) == 0 && written;
  if (!written || !platform::renameFile(staging, target.c_str())) {
    platform::deleteFile(staging);
    return false;
  }
  StaleMaps stale;
  stale.keep = target.substr(temp.size());
  platform::listFolder(temp.c_str(), collectStaleMap, &stale);
  for (const std::string& name : stale.names) {
    const std::string path = temp + name;
    if (platform::isOwnPrivateFile(path.c_str()) && holdsHeader(path, std::string("% ") + kMapFormat)) {
      platform::deleteFile(path.c_str());
    }
  }
  return true;
}

// The last map found or made in this process; a thread that finds it
// being made meanwhile lets the interpreter search the folder this time.
struct KnownMap {
  std::string folder;
  std::string temp;
  std::uint64_t signature = 0;
  std::string path;
};
KnownMap knownMap;
platform::ShortLock knownMapLock;
std::atomic<bool> building{false};

class BuildingTurn {
 public:
  BuildingTurn() : mine_(!building.exchange(true)) {}
  BuildingTurn(const BuildingTurn&) = delete;
  BuildingTurn& operator=(const BuildingTurn&) = delete;
  ~BuildingTurn() {
    if (mine_) building.store(false);
  }
  bool mine() const { return mine_; }

 private:
  bool mine_;
};

bool findOrMakeMap(const std::string& root, std::string* path) {
  char tempText[platform::kMaxPath];
  if (platform::tempFolder(tempText, sizeof tempText) == 0) return false;
  const std::string temp = tempText;
  std::vector<FontFile> files;
  if (!listFontFiles(root, &files)) return false;
  const std::uint64_t signature = signatureOf(root, files);
  {
    platform::ShortLockHold hold(knownMapLock);
    if (!knownMap.path.empty() && knownMap.signature == signature && knownMap.folder == root && knownMap.temp == temp &&
        platform::isOwnPrivateFile(knownMap.path.c_str())) {
      *path = knownMap.path;
      return true;
    }
  }
  BuildingTurn turn;
  if (!turn.mine()) return false;
  char name[32];
  std::snprintf(name, sizeof name, "%s%016llx%s", kMapPrefix, static_cast<unsigned long long>(signature), kMapSuffix);
  const std::string target = temp + name;
  const std::string header = headerLine(signature);
  const bool ready = holdsHeader(target, header) || writeMap(temp, target, mapText(files, signature));
  if (ready) {
    KnownMap made{root, temp, signature, target};
    platform::ShortLockHold hold(knownMapLock);
    std::swap(knownMap, made);
    *path = target;
  }
  return ready;
}

}  // namespace

bool fontMapArgument(const char* fontsFolder, char out[kFontMapArgumentSize]) {
  out[0] = 0;
  if (fontsFolder == nullptr || fontsFolder[0] == 0) return false;
  try {
    std::string root = fontsFolder;
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
    std::string path;
    if (!findOrMakeMap(root, &path)) return false;
    // The setting is a list: a name holding its separator cannot be in it.
    if (path.find(kListSeparator) != std::string::npos) return false;
    const int written =
        std::snprintf(out, kFontMapArgumentSize, "%s%c%s", kInterpreterMap, kListSeparator, path.c_str());
    if (written < 0 || static_cast<std::size_t>(written) >= kFontMapArgumentSize) {
      out[0] = 0;
      return false;
    }
    return true;
  } catch (...) {
    // Out of memory: the interpreter searches the folder itself.
    out[0] = 0;
    return false;
  }
}

bool addFontSetting(ArgumentList& args, const char* fontsFolder) {
  char map[kFontMapArgumentSize];
  if (fontMapArgument(fontsFolder, map)) return args.add("-sFONTMAP=%s", map);
  return args.add("-sFONTPATH=%s", fontsFolder);
}

}  // namespace pdffilter
