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
  FileStat OpenDescriptor(Open& f, int flags);
  void CheckSharing(const std::string& path, FileMode mode);
  bool IsOpen(const std::string& path);
  // Resolves both names of a rename; the old one must exist, neither be open.
  void PrepareRename(const std::string& old_name, const std::string& new_name, std::string* from,
                     std::string* to);

  Os& os_;
  std::vector<std::unique_ptr<Open>> table_;
  uint32_t next_gen_ = 1;
};

}  // namespace qk
