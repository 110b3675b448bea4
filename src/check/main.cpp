// quorkeep-check: a read-only check of the Quorix game folder.
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "check/check.h"
#include "files/identity.h"

int main(int argc, char** argv) {
  // Before anything is opened: root becomes the game folder's owner.
  const qk::FolderIdentity identity = qk::TakeFolderOwnersIdentity(".");
#if !defined(_WIN32)
  signal(SIGPIPE, SIG_IGN);
#endif
  std::ios::sync_with_stdio(false);
  if (identity.outcome == qk::FolderIdentity::kRefused) {
    std::cerr << "quorkeep-check: " << identity.words
              << "; the program refuses this folder in the same way\n";
    return qk::kCheckFound;
  }
  if (identity.outcome == qk::FolderIdentity::kBecameOwner)
    std::cerr << "quorkeep-check: " << identity.words << "\n";
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = qk::CheckCommand(args, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
