// Text and record files: the open-file table, the line and field readers,
// the writers, and the name rules, over the OS seam.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/buffer.h"
#include "files/os.h"

namespace qk {

enum class FileMode { kInput, kOutput, kAppend, kRecord };

// The end-of-data byte (Ctrl+Z): every reader stops at the first one in a
// file, and what follows it is no part of the data.
inline constexpr char kEndOfData = 0x1A;
// How near the physical end an editor's end-of-data byte stands.
inline constexpr size_t kEndOfDataWindow = 128;

// The rule for the first end-of-data byte of a file, given the bytes from
// that byte to the physical end: true when it stands in the last
// kEndOfDataWindow bytes and only padding follows it (end-of-data bytes, CR, LF, blanks, tabs,
// NUL: nothing a reader would take as part of a record), the way an editor
// ends its files. Such a byte and its padding are written over by an
// append, which then ends the file; any other end-of-data byte is a stray
// one, and what follows it is kept.
bool IsEndOfDataPadding(std::string_view from_end_of_data);

// The folder part of a path: everything up to and including its last '/',
// empty for a bare name, which stands in the current folder.
std::string FolderOf(const std::string& path);

// How one field read ended, and what its value held (see Files::ReadField).
struct FieldRead {
  enum End {
    kComma,    // a comma after it was consumed
    kLineEnd,  // a line end after it was consumed
    kNext,     // a quoted value closed, and the byte after it begins the next read
    kData,     // the data ended
  };
  End end = kData;
  bool quoted = false;
  bool line_ends = false;    // the value holds a CR or an LF (only a quoted one can)
  bool quotes = false;       // the value holds a double quote (only an unquoted one can)
  bool commas = false;       // the value holds a comma (only a quoted one can)
  bool blanks = false;       // the value holds a blank
  char first = 0, last = 0;  // the value's first and last bytes, for a value not empty
  uint64_t length = 0;       // the value's whole length
};

// Where a run of record lines stopped, and where a line's fields stand
// (record_runs.h).
struct RunStop;
struct RunLine;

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
  // The calls it makes to the system.
  Os& os() const { return os_; }

  TextFile OpenTextFile(const std::string& name, FileMode mode);
  // Input files opened after this read at most `bytes` at a time (for one
  // of many readers at once, or one that reads a few bytes here and there).
  void LimitInputBuffer(size_t bytes) { in_buffer_ = bytes; }
  RecordFile OpenRecordFile(const std::string& name, int record_length);

  std::string ReadTextLine(TextFile f);
  // The same, keeping at most `keep` bytes of the line: the rest is read to
  // the line end without being held. `length` is the whole line's length.
  std::string ReadTextLine(TextFile f, size_t keep, uint64_t* length);
  std::string ReadField(TextFile f);
  // The same into a text whose room is reused (the rotation's hot loop).
  void ReadField(TextFile f, std::string& value);
  // The same, keeping at most `keep` bytes of the value in `head`, and
  // saying how the field ended: the rule that a record is a line is told
  // from that.
  void ReadField(TextFile f, std::string& head, size_t keep, FieldRead* read);
  // The next bytes an input file delivers, exactly as they stand (NUL bytes
  // and line ends included), at most `max`, consumed; empty at the end of
  // the data. The view holds until the next read.
  std::string_view ReadRawInput(TextFile f, size_t max);
  // The bytes of an input file from `at` on, at most `max`, for a copy that
  // follows its reading: from the read buffer while they stand there, else
  // read again at their place into `room`; the reading's place does not
  // move. Empty at the end of the data.
  std::string_view InputBytesAt(TextFile f, off_t at, size_t max, std::string& room);
  // Reads the three fields of a record line in one step when the whole line
  // stands in the read buffer in a plain form (a quoted first field, a
  // quoted or plain second, a plain third, CR LF), giving exactly what three
  // ReadField calls would. The views hold until the next read. Returns false,
  // having read nothing, for any other line; ReadField then does it.
  bool ReadPlainRecord(TextFile f, std::string_view fields[3]);
  // The run of whole record lines at the current position that stand in the
  // read buffer in one of the forms the writers leave (see record_runs.h),
  // consumed and given in the form the rotation's rewrite writes; empty,
  // having read nothing, when the next line is not one or does not stand
  // whole in the buffer. The view holds until the next read; `records`, when
  // given, is set to the number of lines.
  std::string_view ReadWrittenRecords(TextFile f, size_t* records = nullptr);
  // The same run with its bytes as they stand in the file, for a reader
  // that keeps them (a line in another of the writers' forms stays so), at
  // most `room` lines, where each line's fields stand in `lines`.
  std::string_view ReadRecordRun(TextFile f, RunLine* lines, size_t room, size_t* records);
  // Reads one field as ReadField does and writes its value on to `out` as
  // it comes, so that a field of any length is never held whole.
  void CopyField(TextFile in, TextFile out);
  // The same, and gives back the value's first `head` bytes.
  std::string CopyFieldKeepingHead(TextFile in, TextFile out, size_t head);
  // Reads one field as ReadField does, keeping nothing of it.
  void SkipField(TextFile in);
  // Passes over blanks, tabs, NUL bytes and line ends where a record would
  // begin, so that an empty line is no record and shifts no field of the
  // records after it.
  void SkipBlankLines(TextFile in);
  int16_t ReadIntegerField(TextFile f);
  bool EndOfFile(TextFile f);
  // The file offset of the next byte an input file delivers, and reading
  // from a given offset on.
  off_t InputPosition(TextFile f);
  void SkipInputTo(TextFile f, off_t offset);
  // Where an end-of-data byte ended the data of an input file that has
  // reached its end there; -1 before that end, or at the physical end.
  off_t EndOfDataByte(TextFile f);
  // True when an input file has reached its end at an end-of-data byte that
  // IsEndOfDataPadding takes for the end of an editor's file.
  bool EndOfDataIsPadding(TextFile f);

  void WriteText(TextFile f, const std::string& text);
  void WriteLine(TextFile f, const std::string& text);
  // The pieces one after the other, then CR LF, without joining them first.
  void WriteLine(TextFile f, std::initializer_list<std::string_view> pieces);
  // Bytes as they are, in one piece; a long piece goes out straight from
  // where it stands.
  void WriteRun(TextFile f, std::string_view bytes);
  // A new output file that is to be about `bytes` long: the room is set
  // aside on disk before the writes, and what is left of it beyond the end
  // is given back when the file is closed.
  void ReserveRoom(TextFile f, off_t bytes);
  void WriteNumber(TextFile f, int value);
  // Copies, byte for byte, the end-of-data byte where `in` stopped and all
  // that follows it to the physical end, to the end of `out`; 0 when `in`
  // did not stop at one.
  off_t CopyAfterEndOfData(TextFile in, TextFile out);
  // Drops the unfinished line of `out`, then copies the bytes of `in`'s
  // file from `from` to its physical end, byte for byte.
  off_t CopyRawFrom(TextFile in, off_t from, TextFile out);
  // The same, after everything written to `out`, whether or not it ends in
  // a line end.
  off_t AppendRawFrom(TextFile in, off_t from, TextFile out);

  // Appending. The bytes after the last line end before the write position
  // (empty when the data ends in a line end): the first write ends them
  // with CR LF, unless they are cut off. At most `limit` bytes are given;
  // `length` is their whole length.
  std::string UnfinishedTail(TextFile f, size_t limit, off_t* length);
  // Cuts those bytes off the file, as though they were never written.
  void CutUnfinishedTail(TextFile f);
  // Where the first line this opening writes will begin (after the line end
  // that ends an unfinished last line first).
  off_t AppendStart(TextFile f);
  // The CR LF line ends in the file at the host path from byte `from` up to
  // its first end-of-data byte or its end, read in blocks; -1 when it
  // cannot be read.
  long long CountLineEnds(const std::string& path, off_t from);
  // Bytes that stood after a stray end-of-data byte and are kept after
  // everything this opening writes.
  off_t KeptAfterEndOfData(TextFile f);
  // Where an opening in append mode of the file at the host path would
  // write: its size, the write position, and whether the bytes from there on
  // (a stray end-of-data byte and what follows it) are kept after what is
  // written rather than written over as an editor's padding. A missing file
  // gives all zero.
  struct AppendPoint {
    off_t size = 0;
    off_t write_at = 0;
    bool keeps_rest = false;
  };
  AppendPoint FindAppendPoint(const std::string& path);
  void PutRecord(RecordFile f, int n, const std::string& text);

  // Writes out pending output, flushes every written file to disk and closes
  // them all. The first failure is raised after all are closed.
  void CloseAllFiles();
  // The same for the files given alone; every other open file stays open.
  void CloseFiles(std::initializer_list<TextFile> files);
  // Closes everything without raising (the program is ending after an error
  // that was already reported).
  void CloseAllQuietly();
  size_t OpenCount() const;

  void DeleteFile(const std::string& name);
  void RenameFile(const std::string& old_name, const std::string& new_name);
  // Puts the closed file `from` in the place of `to` in one step, so that one
  // of the two contents stands under `to` at every moment.
  // The folder's entry is flushed too unless sync_folder is false (a caller
  // that puts several files in place flushes each folder once, after them).
  void ReplaceFile(const std::string& from, const std::string& to, bool sync_folder = true);

  // The game folder lock: one writer at a time among copies of the program.
  // flock on the current folder itself, so no file is needed for it and a
  // killed copy never leaves it behind. TryLockFolder never waits; it gives
  // true when this program holds the lock (holds nest) and false when
  // another copy does.
  bool TryLockFolder();
  void UnlockFolder();
  // True while this program holds the lock.
  bool HoldsFolderLock() const { return lock_depth_ > 0 || release_pending_; }

  // What a data file's name stands for: the file at the end of a link at the
  // name (a link the sysop made stays; its target is what is replaced), or
  // the name itself. A name that stands for something other than a regular
  // file (a folder, a FIFO, a device) raises 75.
  struct Target {
    std::string path;  // where the contents live
    bool exists = false;
    FileStat st{};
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
  // A `held` scratch file belongs to a change whose files wait for the disk
  // together: its close hands its bytes to the system, starts them on their
  // way to disk and keeps the descriptor for FlushHeldFiles.
  TextFile CreateScratch(const std::string& path, const Target* like, bool held = false);
  // A second name at the host path for the file at `from`, as a scratch
  // file stands: whatever stands at the name is removed first (a folder
  // raises 75). False where the system gives no second names (some file
  // systems, or a file of another user), and nothing is made.
  bool LinkScratch(const std::string& from, const std::string& path);
  // Flushes every held file to disk and closes it: the first failure is
  // raised after all are closed, at the place where that file was closed,
  // and FailedHeldTag gives the tag that stood when it was closed.
  void FlushHeldFiles();
  // Closes the held files unflushed (their change is given up).
  void DropHeldFiles();
  // The caller's word for the step it is in, kept with each file held.
  void TagHeldFiles(int tag) { held_tag_ = tag; }
  int FailedHeldTag() const { return failed_held_tag_; }
  // The bytes of a small file that this program wrote: true when a regular
  // file of at most `limit` bytes stands at the host path (opened without
  // following a link) and belongs to the user the program runs as; false
  // when nothing, anything else, or a file of another user stands there.
  bool ReadOwnFile(const std::string& path, size_t limit, std::string* bytes);
  // The bytes of the file at the host path from `at` on, `length` of them at
  // most, given a block at a time exactly as they stand (end-of-data bytes
  // included).
  void ReadRawAt(const std::string& path, off_t at, off_t length,
                 const std::function<void(std::string_view)>& each);
  // Cuts the file at path to size bytes, writes tail as its last bytes and
  // flushes it to disk; a file that already stands so is left untouched.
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
  // A name resolved as ResolveName does, with the look-up that found its
  // last component (or found nothing there): 0 and the file's status, or
  // the negative errno of the failed look-up. Through a link at the name or
  // not, as links_followed says before the call.
  struct Found {
    bool links_followed = true;
    std::string path;
    int looked = -ENOENT;
    FileStat st{};
  };
  void Locate(const std::string& name, bool wildcards_allowed, Found& found);

  struct Open;

 private:
  Open& Get(int slot, uint32_t gen);
  Open& GetText(TextFile f) { return Get(f.slot, f.gen); }
  int Peek(Open& f);
  int Take(Open& f);
  // Fills the buffer with the bytes that follow it; with `keep`, the unread
  // bytes stay, moved to its front, and the new ones follow them.
  void Refill(Open& f, bool keep = false);
  void TakeLineEnd(Open& f, int c);
  // The written-form run at the reader's place, consumed: where it began
  // (its length is the move of f.pos), and where it stopped.
  // With `lines`, the places of at most `room` lines go there instead.
  size_t TakeWrittenRun(Open& f, RunStop* stop, RunLine* lines = nullptr, size_t room = 0);
  template <class Sink>
  FieldRead::End ScanField(Open& f, Sink& sink);
  template <class Out>
  struct TrimmingSink;
  struct FileSink;
  void FlushOut(Open& f, bool all);
  void Append(Open& f, std::string_view bytes);
  void EndLine(Open& f);
  void WriteAt(Open& f, const char* p, size_t n, off_t at, size_t* done);
  void MoveBytes(Open& f, off_t from, off_t to, off_t len);
  void CutBack(Open& f);
  void PrepareAppend(Open& f, off_t size);
  Open& Appending(TextFile h);
  Open& Writable(TextFile h);
  int AddOpen(std::unique_ptr<Open> f);
  // Opens f.path into f (descriptor and identity); a directory raises 75.
  // `named` is the status the name had when it was resolved.
  FileStat OpenDescriptor(Open& f, int flags, const Found& named);
  void CheckSharing(const Found& named, FileMode mode);
  bool IsOpen(const Found& named) const;
  // Resolves both names of a rename; the old one must exist, neither be open.
  void PrepareRename(const std::string& old_name, const std::string& new_name, Found* from,
                     Found* to);

  void ReleaseFolderLock();
  // Flushes a written file to disk and closes it: the error number of the
  // first failure, 0 when none.
  int FlushAndClose(int fd);
  // Removes what stands at a scratch name, as CreateScratch does.
  void ClearScratchName(const std::string& path);
  AppendPoint ScanAppendPoint(int fd, off_t size, char* chunk);
  // Closes the open files for which `which` gives true, as CloseAllFiles.
  void CloseWhere(const std::function<bool(const Open&)>& which);

  Os& os_;
  int lock_fd_ = -1;
  int lock_depth_ = 0;
  bool release_pending_ = false;
  std::vector<std::unique_ptr<Open>> table_;
  uint32_t next_gen_ = 1;
  // The read buffer of a closed file, for the next one opened.
  Buffer<uint8_t> spare_in_;
  size_t in_buffer_ = 0;  // 0: the usual buffer
  // Closed held files, not yet flushed: descriptor and report place.
  struct Held {
    int fd;
    int place;
    int tag;
  };
  std::vector<Held> held_;
  int held_tag_ = 0;
  int failed_held_tag_ = 0;
};

}  // namespace qk
