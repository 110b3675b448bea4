// Name resolution: DOS-style names matched without regard to case,
// component by component.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "base/text.h"
#include "files/error_map.h"
#include "files/files.h"

namespace qk {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

// Refuses what a DOS name cannot hold: control bytes, the reserved
// characters, a colon anywhere but after a drive letter, and wildcards
// unless they are allowed. True when the name begins with a drive letter.
bool CheckCharacters(const std::string& name, bool wildcards_allowed) {
  bool drive = false;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 32 || std::strchr("\"+,;<=>[]|", c) != nullptr) throw RunError(kBadFileName);
    if (c == ':') {
      unsigned char d = static_cast<unsigned char>(name[0]);
      if (i == 1 && ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'))) {
        drive = true;
      } else {
        throw RunError(kBadFileName);
      }
    }
    if ((c == '*' || c == '?') && !wildcards_allowed) throw RunError(kBadFileName);
  }
  return drive;
}

// The components of a name, `\` or `/` between them; an absolute name's
// first is empty.
std::vector<std::string> Components(const std::string& name) {
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= n.size()) {
    size_t slash = n.find('/', start);
    if (slash == std::string::npos) slash = n.size();
    parts.push_back(n.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// The entry of the folder `dir` that a component names: the component
// itself when it is there, else the first entry that matches it without
// regard to case, else (for the last component, a file still to be made)
// the component itself. A folder on the way must be there. The look-up of
// the last component that found it is kept in `found` (through a link or
// not, as `found` asks), so that its caller need not look again.
std::string MatchComponent(Os& os, const std::string& dir, const std::string& part, bool last,
                           std::vector<std::string>& listing, Files::Found& found) {
  if (part.empty() || part == "." || part == "..") {
    if (last) found.looked = os.Stat(dir + part, &found.st);
    return part;
  }
  auto look = [&](const std::string& path, FileStat* st) {
    return last && !found.links_followed ? os.Lstat(path, st) : os.Stat(path, st);
  };
  std::string chosen = part;
  FileStat st;
  int r = look(dir + part, &st);
  if (r != 0) {
    int lr = os.ListDir(dir.empty() ? "." : dir, &listing);
    if (lr != 0) {
      if (lr == -ENOENT || lr == -ENOTDIR) throw RunError(kPathNotFound);
      Raise(lr, Op::kOpen);
    }
    for (const std::string& e : listing) {
      if (SameIgnoringCase(e, part)) {
        chosen = e;
        break;
      }
    }
    if (!last && chosen == part) throw RunError(kPathNotFound);
    if (chosen != part) r = look(dir + chosen, &st);
  }
  if (!last) {
    if (r != 0 || !S_ISDIR(st.st_mode)) throw RunError(kPathNotFound);
  } else {
    found.looked = r;
    found.st = st;
  }
  return chosen;
}

}  // namespace

std::string Files::ResolveName(const std::string& name, bool wildcards_allowed) {
  Found found;
  Locate(name, wildcards_allowed, found);
  return found.path;
}

void Files::Locate(const std::string& name, bool wildcards_allowed, Found& found) {
  CheckStopRequest();
  if (name.empty()) throw RunError(kBadFileNumber);
  // Where drive letters are the system's own, the drive must be there;
  // elsewhere there are none.
  if (CheckCharacters(name, wildcards_allowed)) {
    FileStat root;
    if (!kDriveLetters || os_.Stat(name.substr(0, 2) + "/", &root) != 0)
      throw RunError(kDeviceUnavailable);
  }
  std::vector<std::string> parts = Components(name);
  bool absolute = name[0] == '/' || name[0] == '\\';
  std::string dir = absolute ? "/" : "";
  std::vector<std::string> listing;
  found.looked = -ENOENT;
  for (size_t i = absolute ? 1 : 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    dir += MatchComponent(os_, dir, parts[i], last, listing, found);
    if (!last) dir += "/";
  }
  found.path = dir;
}

}  // namespace qk
