#include "files/identity.h"

namespace qk {

// Windows has no root to step down from: the program works as its user.
FolderIdentity TakeFolderOwnersIdentity(const std::string&) { return FolderIdentity{}; }

}  // namespace qk
