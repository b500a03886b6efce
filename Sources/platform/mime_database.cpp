#include "platform/mime_database.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <tuple>
#include <vector>

namespace quorlane::platform {

namespace {

int openForReading(const std::string& path, int extraFlags) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | extraFlags);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Bytes of a file, at most `limit` of them.
std::optional<std::string> readHead(const std::string& path, std::size_t limit) {
  // Looking at a file leaves its access date alone where we may ask that
  // (the owner, or root).
  int fd = openForReading(path, O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = openForReading(path, 0);
  if (fd < 0) return std::nullopt;
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    ssize_t n = ::read(fd, bytes.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

std::optional<std::string> readWhole(const std::string& path) { return readHead(path, 1 << 22); }

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// --- Names (globs2: "weight:type:pattern[:flags]", heaviest first) ---------

// Matches rank by weight, then by whether the name matched in its own case
// (so that "a.c" is C and "a.C" is C++, though both patterns also match
// without case), then by the length of the pattern.
struct GlobMatch {
  int weight = -1;
  bool exactCase = false;
  std::size_t patternLength = 0;
  std::vector<std::string> types;

  auto rank() const { return std::tuple(weight, exactCase, patternLength); }
};

GlobMatch matchGlobs(std::string_view globs, std::string_view name) {
  GlobMatch best;
  std::string nameText(name);
  std::string lowerName = lowerAscii(name);
  while (!globs.empty()) {
    std::size_t end = globs.find('\n');
    std::string_view line = globs.substr(0, end);
    globs.remove_prefix(end == std::string_view::npos ? globs.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    std::size_t c1 = line.find(':');
    std::size_t c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
    if (c2 == std::string_view::npos) continue;
    GlobMatch match;
    match.weight = 0;
    std::from_chars(line.data(), line.data() + c1, match.weight);
    std::string_view type = line.substr(c1 + 1, c2 - c1 - 1);
    std::string pattern(line.substr(c2 + 1));
    // Flags, when written, follow the pattern after one more colon.
    bool caseSensitive = false;
    if (std::size_t c3 = pattern.find(':'); c3 != std::string::npos) {
      caseSensitive = pattern.find("cs", c3 + 1) != std::string::npos;
      pattern.erase(c3);
    }
    match.exactCase = fnmatch(pattern.c_str(), nameText.c_str(), 0) == 0;
    if (!match.exactCase && (caseSensitive || fnmatch(lowerAscii(pattern).c_str(), lowerName.c_str(), 0) != 0))
      continue;
    match.patternLength = pattern.size();
    if (match.rank() > best.rank()) {
      match.types.assign(1, std::string(type));
      best = std::move(match);
    } else if (match.rank() == best.rank() &&
               std::find(best.types.begin(), best.types.end(), type) == best.types.end()) {
      best.types.emplace_back(type);
    }
  }
  return best;
}

// --- Content (magic: "[priority:type]" sections of indented rules) --------

struct MagicRule {
  int indent = 0;
  std::size_t offset = 0;
  std::size_t range = 1;
  std::string_view value;
  std::string_view mask;  // empty, or as long as the value
  int wordSize = 1;
};

struct MagicSection {
  int priority = 0;
  std::string_view type;
  std::vector<MagicRule> rules;
};

bool readNumber(std::string_view& text, std::size_t& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (error != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

// Parses the whole file; a rule that does not parse ends the reading (the
// sections read so far still count).
std::vector<MagicSection> parseMagic(std::string_view magic) {
  std::vector<MagicSection> sections;
  static constexpr std::string_view kHeader("MIME-Magic\0\n", 12);
  if (!magic.starts_with(kHeader)) return sections;
  magic.remove_prefix(kHeader.size());
  while (!magic.empty()) {
    if (magic.front() == '[') {
      std::size_t close = magic.find("]\n");
      if (close == std::string_view::npos) break;
      std::string_view header = magic.substr(1, close - 1);
      magic.remove_prefix(close + 2);
      std::size_t colon = header.find(':');
      if (colon == std::string_view::npos) break;
      MagicSection section;
      std::from_chars(header.data(), header.data() + colon, section.priority);
      section.type = header.substr(colon + 1);
      sections.push_back(section);
      continue;
    }
    if (sections.empty()) break;
    MagicRule rule;
    std::size_t number = 0;
    if (magic.front() != '>') {
      if (!readNumber(magic, number)) break;
      rule.indent = static_cast<int>(number);
    }
    if (magic.empty() || magic.front() != '>') break;
    magic.remove_prefix(1);
    if (!readNumber(magic, rule.offset)) break;
    if (magic.size() < 3 || magic.front() != '=') break;
    std::size_t length = (static_cast<unsigned char>(magic[1]) << 8) | static_cast<unsigned char>(magic[2]);
    magic.remove_prefix(3);
    if (magic.size() < length) break;
    rule.value = magic.substr(0, length);
    magic.remove_prefix(length);
    if (!magic.empty() && magic.front() == '&') {
      if (magic.size() < length + 1) break;
      rule.mask = magic.substr(1, length);
      magic.remove_prefix(length + 1);
    }
    if (!magic.empty() && magic.front() == '~') {
      magic.remove_prefix(1);
      if (!readNumber(magic, number)) break;
      rule.wordSize = static_cast<int>(number);
    }
    if (!magic.empty() && magic.front() == '+') {
      magic.remove_prefix(1);
      if (!readNumber(magic, rule.range)) break;
    }
    // Later versions may add fields before the line break; skip them.
    std::size_t end = magic.find('\n');
    if (end == std::string_view::npos) break;
    magic.remove_prefix(end + 1);
    sections.back().rules.push_back(rule);
  }
  return sections;
}

// The value (and mask) as the bytes stand in the file: numbers of more than
// one byte are written big-endian in the database and compared in the
// machine's order.
std::string inFileOrder(std::string_view bytes, int wordSize) {
  std::string out(bytes);
  if constexpr (std::endian::native == std::endian::little) {
    if (wordSize == 2 || wordSize == 4) {
      for (std::size_t i = 0; i + static_cast<std::size_t>(wordSize) <= out.size();
           i += static_cast<std::size_t>(wordSize))
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(i),
                     out.begin() + static_cast<std::ptrdiff_t>(i) + wordSize);
    }
  }
  return out;
}

bool ruleMatches(const MagicRule& rule, std::string_view head) {
  std::string value = inFileOrder(rule.value, rule.wordSize);
  std::string mask = rule.mask.empty() ? std::string() : inFileOrder(rule.mask, rule.wordSize);
  for (std::size_t start = rule.offset; start < rule.offset + rule.range; ++start) {
    if (start + value.size() > head.size()) return false;
    bool same = true;
    for (std::size_t i = 0; i < value.size() && same; ++i) {
      unsigned char got = static_cast<unsigned char>(head[start + i]);
      unsigned char want = static_cast<unsigned char>(value[i]);
      if (!mask.empty()) {
        unsigned char m = static_cast<unsigned char>(mask[i]);
        got &= m;
        want &= m;
      }
      same = got == want;
    }
    if (same) return true;
  }
  return false;
}

// Rule `at` matches with one of its children (the rules that follow it one
// level deeper), if it has any. `at` moves past the rule's whole subtree.
bool treeMatches(const std::vector<MagicRule>& rules, std::size_t& at, std::string_view head) {
  const MagicRule& rule = rules[at++];
  bool self = ruleMatches(rule, head);
  bool hasChildren = false, childMatched = false;
  while (at < rules.size() && rules[at].indent > rule.indent) {
    if (rules[at].indent == rule.indent + 1) {
      hasChildren = true;
      bool child = treeMatches(rules, at, head);  // moves `at` past the child's subtree
      childMatched = childMatched || child;
    } else {
      ++at;  // a deeper rule without a parent one level up: ignore it
    }
  }
  return self && (!hasChildren || childMatched);
}

bool sectionMatches(const MagicSection& section, std::string_view head) {
  std::size_t at = 0;
  while (at < section.rules.size())
    if (treeMatches(section.rules, at, head)) return true;
  return false;
}

std::size_t magicExtent(const std::vector<MagicSection>& sections) {
  std::size_t extent = 0;
  for (const MagicSection& s : sections)
    for (const MagicRule& r : s.rules) extent = std::max(extent, r.offset + r.range + r.value.size());
  return std::min<std::size_t>(extent, 1 << 16);
}

bool looksLikeText(std::string_view head) {
  for (unsigned char c : head)
    if (c == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B)) return false;
  return true;
}

std::string decodeEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (auto [entity, c] : kEntities) {
        if (text.substr(i).starts_with(entity)) {
          out.push_back(c);
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

}  // namespace

std::string mimeTypeOf(const std::string& path, const FileStatus& status, std::string_view database) {
  switch (status.type) {
    case FileType::kDirectory: return "inode/directory";
    case FileType::kSymbolicLink: return "inode/symlink";
    case FileType::kNamedPipe: return "inode/fifo";
    case FileType::kCharacterSpecial: return "inode/chardevice";
    case FileType::kBlockSpecial: return "inode/blockdevice";
    case FileType::kSocket: return "inode/socket";
    case FileType::kUnknown: return "application/octet-stream";
    case FileType::kRegular: break;
  }
  std::string folder(database);
  std::string globs = readWhole(folder + "/globs2").value_or("");
  GlobMatch byName = matchGlobs(globs, lastPathComponent(path));
  if (byName.types.size() == 1) return byName.types.front();

  std::string magicText = readWhole(folder + "/magic").value_or("");
  std::vector<MagicSection> sections = parseMagic(magicText);
  std::string head = readHead(path, std::max<std::size_t>(magicExtent(sections), 4096)).value_or("");
  if (head.empty() && byName.types.empty()) return "application/x-zerosize";
  // Sections come highest priority first.
  std::optional<std::string> byContent;
  for (const MagicSection& section : sections) {
    if (!sectionMatches(section, head)) continue;
    std::string type(section.type);
    if (byName.types.empty()) return type;
    if (std::find(byName.types.begin(), byName.types.end(), type) != byName.types.end()) return type;
    if (!byContent) byContent = type;
  }
  if (!byName.types.empty()) return byName.types.front();
  if (byContent) return *byContent;
  return looksLikeText(std::string_view(head).substr(0, 4096)) ? "text/plain" : "application/octet-stream";
}

std::optional<std::string> mimeTypeComment(std::string_view type, std::string_view database) {
  // A type names one file of the database: "media/subtype" and no more.
  std::size_t slash = type.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size() ||
      type.find('/', slash + 1) != std::string_view::npos || type.find("..") != std::string_view::npos ||
      type.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::optional<std::string> xml = readWhole(std::string(database) + "/" + std::string(type) + ".xml");
  if (!xml) return std::nullopt;
  static constexpr std::string_view kOpen = "<comment>";
  std::size_t start = xml->find(kOpen);
  if (start == std::string::npos) return std::nullopt;
  start += kOpen.size();
  std::size_t end = xml->find("</comment>", start);
  if (end == std::string::npos) return std::nullopt;
  return decodeEntities(std::string_view(*xml).substr(start, end - start));
}

}  // namespace quorlane::platform
