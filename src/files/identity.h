// Who the program works as. Started as root in a game folder that another
// user owns, a command becomes that user (its uid, the folder's group, no
// supplementary groups) before it opens anything, as cron and logrotate do
// for a user's files: the kernel then refuses whatever that user could not
// do, whatever links stand in the folder. A folder owned by root that its
// group or others may write is refused: whoever can plant names there could
// steer root's writes.
#pragma once

#include <string>

namespace qk {

struct FolderIdentity {
  enum Outcome { kAsIs, kBecameOwner, kRefused };
  Outcome outcome = kAsIs;
  unsigned long uid = 0;
  unsigned long gid = 0;
  // For the log: who the program now works as, or why the folder is refused
  // and how to set it up.
  std::string words;
};

// Applies the rule above to the folder at path (the current one: ".").
// Where the system has no such users (Windows) nothing changes.
FolderIdentity TakeFolderOwnersIdentity(const std::string& folder);

}  // namespace qk
