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

std::string Files::ResolveName(const std::string& name, bool wildcards_allowed) {
  CheckStopRequest();
  if (name.empty()) throw RunError(kBadFileNumber);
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
  // Where drive letters are the system's own, the drive must be there;
  // elsewhere there are none.
  if (drive) {
    FileStat root;
    if (!kDriveLetters || os_.Stat(name.substr(0, 2) + "/", &root) != 0)
      throw RunError(kDeviceUnavailable);
  }

  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  std::vector<std::string> parts;
  size_t start = 0;
  bool absolute = !n.empty() && n[0] == '/';
  while (start <= n.size()) {
    size_t slash = n.find('/', start);
    if (slash == std::string::npos) slash = n.size();
    parts.push_back(n.substr(start, slash - start));
    start = slash + 1;
  }
  std::string dir = absolute ? "/" : "";
  size_t first = absolute ? 1 : 0;
  std::vector<std::string> listing;
  for (size_t i = first; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    std::string chosen = part;
    if (!part.empty() && part != "." && part != "..") {
      std::string here = dir.empty() ? "." : dir;
      FileStat st;
      std::string exact = dir + part;
      int r = os_.Stat(exact, &st);
      if (r != 0) {
        int lr = os_.ListDir(here, &listing);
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
      }
      if (!last) {
        FileStat ds;
        if (os_.Stat(dir + chosen, &ds) != 0 || !S_ISDIR(ds.st_mode)) throw RunError(kPathNotFound);
      }
    }
    dir += chosen;
    if (!last) dir += "/";
  }
  return dir;
}

}  // namespace qk
