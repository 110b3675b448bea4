/*
 * Moves a root process to the uid and gid that own a folder, and reports the result in a
 * FolderIdentity. A refusal is only returned, so the caller must check the outcome before opening
 * files. A completed change covers the whole process and can't be undone.
 */
#include "files/identity.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qk {

FolderIdentity TakeFolderOwnersIdentity(const std::string& folder) {
  FolderIdentity id;
  if (::geteuid() != 0) return id;
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return id;  // the program's own opening reports it
  id.uid = st.st_uid;
  id.gid = st.st_gid;
  // A root-owned folder of mode 0755 passes and the process stays root; 0775 has the group's write
  // bit and is refused.
  if (st.st_uid == 0) {
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return id;
    id.outcome = FolderIdentity::kRefused;
    id.words =
        "the game folder belongs to root and its group or others may write in it, so root "
        "does not work there; give the folder and its files to the door's user "
        "(chown -R USER FOLDER) and run the program as that user or as root, or take the "
        "write bits of the group and others away (chmod go-w FOLDER); no file was opened";
    return id;
  }
  const std::string ids = "uid " + std::to_string(id.uid) + ", gid " + std::to_string(id.gid);
  // The order matters: changing groups and gid needs root, so the uid goes last.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(st.st_gid, st.st_gid, st.st_gid) != 0 ||
      ::setresuid(st.st_uid, st.st_uid, st.st_uid) != 0 || ::geteuid() != st.st_uid) {
    const int err = errno;
    id.outcome = FolderIdentity::kRefused;
    id.words = "started as root, the program could not become the game folder's owner (" + ids +
               "): " + std::strerror(err) + "; no file was opened";
    return id;
  }
  id.outcome = FolderIdentity::kBecameOwner;
  id.words = "started as root: working as the game folder's owner (" + ids +
             ", no other groups), with that user's rights only";
  return id;
}

}  // namespace qk
