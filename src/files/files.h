// Text and record files: the open-file table, the line and field readers,
// the writers, and the name rules, over the OS seam.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/os.h"

namespace qk {

enum class FileMode { kInput, kOutput, kAppend, kRecord };

// Handles into the open-file table. A handle whose file has been closed
// raises error 52 when used.
struct TextFile {
  int slot = -1;
  uint32_t gen = 0;
};
struct RecordFile {
  int slot = -1;
  uint32_t gen = 0;
};

class Files {
 public:
  explicit Files(Os& os = RealOs());
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  TextFile OpenTextFile(const std::string& name, FileMode mode);
  RecordFile OpenRecordFile(const std::string& name, int record_length);

  std::string ReadTextLine(TextFile f);
  std::string ReadField(TextFile f);
  // The same into a text whose room is reused (the rotation's hot loop).
  void ReadField(TextFile f, std::string& value);
  // Reads the three fields of a record line in one step when the whole line
  // stands in the read buffer in a plain form (a quoted first field, a
  // quoted or plain second, a plain third, CR LF), giving exactly what three
  // ReadField calls would. The views hold until the next read. Returns false,
  // having read nothing, for any other line; ReadField then does it.
  bool ReadPlainRecord(TextFile f, std::string_view fields[3]);
  int16_t ReadIntegerField(TextFile f);
  bool EndOfFile(TextFile f);

  void WriteText(TextFile f, const std::string& text);
  void WriteLine(TextFile f, const std::string& text);
  // The pieces one after the other, then CR LF, without joining them first.
  void WriteLine(TextFile f, std::initializer_list<std::string_view> pieces);
  void WriteNumber(TextFile f, int value);
  void PutRecord(RecordFile f, int n, const std::string& text);

  // Writes out pending output, flushes every written file to disk and closes
  // them all. The first failure is raised after all are closed.
  void CloseAllFiles();
  // Closes everything without raising (the program is ending after an error
  // that was already reported).
  void CloseAllQuietly();
  size_t OpenCount() const;

  void DeleteFile(const std::string& name);
  void RenameFile(const std::string& old_name, const std::string& new_name);
  // Puts the closed file `from` in the place of `to` in one step, so that one
  // of the two contents stands under `to` at every moment.
  void ReplaceFile(const std::string& from, const std::string& to);

  // The game folder lock: one writer at a time among copies of the program.
  // flock on the current folder itself, so no file is needed for it and a
  // killed copy never leaves it behind. TryLockFolder never waits; it gives
  // true when this program holds the lock (holds nest) and false when
  // another copy does.
  bool TryLockFolder();
  void UnlockFolder();

  // What a data file's name stands for: the file at the end of a link at the
  // name (a link the sysop made stays; its target is what is replaced), or
  // the name itself. A name that stands for something other than a regular
  // file (a folder, a FIFO, a device) raises 75.
  struct Target {
    std::string path;  // where the contents live
    bool exists = false;
    struct stat st {};
  };
  Target ResolveTarget(const std::string& name);
  // Raises 75 when the target may not be written or replaced: the host
  // refuses writing it, or it carries no write permission at all (the
  // read-only attribute).
  void CheckWritable(const Target& t);
  // A scratch file for output, created new and exclusively at the host path,
  // never through a link: whatever stands at the name is removed first (a
  // folder raises 75). It takes the mode of the file it will replace, and its
  // owner and group as far as the process may set them.
  TextFile CreateScratch(const std::string& path, const Target* like);
  // The bytes of a whole file exactly as they are.
  std::string ReadBytes(const std::string& path);
  // The last n bytes of a file (all of a shorter one), and its size.
  std::string ReadLastBytes(const std::string& path, size_t n, off_t* size);
  // True when a regular file stands at the host path that this process,
  // root or the owner of the current folder wrote: not one planted by
  // another user who may write the folder.
  bool TrustedFileAt(const std::string& path);
  // Cuts the file at path to size bytes, writes tail as its last bytes and
  // flushes it to disk.
  void RestoreEnd(const std::string& path, off_t size, const std::string& tail);
  // Removes whatever stands at the host path, without following a link;
  // nothing is raised.
  void RemoveQuietly(const std::string& path);
  // True when a regular file (not a link) stands at the host path; false
  // when nothing or something else does. A failing look-up raises.
  bool RegularFileAt(const std::string& path);
  // Makes the names in the folder of a host path durable.
  void SyncFolderOf(const std::string& path);

  // The host path of a name: `\` or `/` between directories, each component
  // matched without regard to case. Raises 52, 64, 68 or 76.
  std::string ResolveName(const std::string& name, bool wildcards_allowed = false);

  struct Open;

 private:
  Open& Get(int slot, uint32_t gen);
  Open& GetText(TextFile f) { return Get(f.slot, f.gen); }
  int Peek(Open& f);
  int Take(Open& f);
  void Refill(Open& f);
  void FlushOut(Open& f);
  void Append(Open& f, std::string_view bytes);
  Open& Writable(TextFile h);
  int AddOpen(std::unique_ptr<Open> f);
  // Opens f.path into f (descriptor and identity); a directory raises 75.
  struct stat OpenDescriptor(Open& f, int flags);
  void CheckSharing(const std::string& path, FileMode mode);
  bool IsOpen(const std::string& path);
  // Resolves both names of a rename; the old one must exist, neither be open.
  void PrepareRename(const std::string& old_name, const std::string& new_name, std::string* from,
                     std::string* to);

  void ReleaseFolderLock();

  Os& os_;
  int lock_fd_ = -1;
  int lock_depth_ = 0;
  bool release_pending_ = false;
  std::vector<std::unique_ptr<Open>> table_;
  uint32_t next_gen_ = 1;
};

}  // namespace qk
