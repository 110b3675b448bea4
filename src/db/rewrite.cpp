#include "db/rewrite.h"

#include <limits>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "program/data_files.h"
#include "store/question_record.h"

namespace qk {

namespace {
constexpr size_t kCopyPiece = 1 << 20;

bool SameFile(const Files::Target& a, const Files::Target& b) {
  return a.exists && b.exists && a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
}
}  // namespace

DatabaseRewrite::DatabaseRewrite(Files& files, std::optional<Grown> grown,
                                 std::optional<TextFile> along)
    : files_(files), tx_(files) {
  dat_ = files_.ResolveTarget(kDatabaseFile);
  if (!dat_.exists) throw RunError(kFileNotFound);
  files_.CheckWritable(dat_);
  if (grown) {
    grows_ = true;
    grown_target_ = files_.ResolveTarget(kGrownNames[static_cast<size_t>(*grown)].name);
    // One file under two names would have the one replace the other.
    if (SameFile(dat_, grown_target_)) throw RunError(kPathFileAccessError);
    files_.CheckWritable(grown_target_);
  }
  along_ = along.has_value();
  raw_ = along ? *along : files_.OpenTextFile(kDatabaseFile, FileMode::kInput);
  out_.file = tx_.Stage(Replaced::kDatabase, dat_);
  files_.ReserveRoom(out_.file, dat_.st.st_size);
  if (grown) gained_.file = tx_.StageAppendedLines(*grown, grown_target_);
}

void DatabaseRewrite::Copy(off_t to, Out* out) {
  for (bool first = true; at_ < to; first = false) {
    // The read buffer gives its bytes a piece at a time.
    const size_t piece = static_cast<size_t>(std::min<off_t>(to - at_, kCopyPiece));
    std::string_view bytes;
    if (at_ >= given_from_ && at_ < given_from_ + static_cast<off_t>(given_.size())) {
      bytes = given_.substr(static_cast<size_t>(at_ - given_from_), piece);
      moved_ = true;
    } else if (along_) {
      bytes = files_.InputBytesAt(raw_, at_, piece, room_);
    } else {
      if (moved_) files_.SkipInputTo(raw_, at_);
      moved_ = false;
      bytes = files_.ReadRawInput(raw_, piece);
    }
    if (bytes.empty()) break;
    at_ += static_cast<off_t>(bytes.size());
    if (out == nullptr) continue;
    // What follows a last line that had no line end begins a line of its own.
    if (first) EndLine(*out);
    files_.WriteRun(out->file, bytes);
    out->open_line = bytes.back() != '\n' && bytes.back() != '\r';
  }
}

void DatabaseRewrite::EndLine(Out& out) {
  if (!out.open_line) return;
  files_.WriteRun(out.file, "\r\n");
  out.open_line = false;
}

void DatabaseRewrite::Keep(off_t to) { Copy(to, &out_); }

void DatabaseRewrite::TakeOut(off_t to) {
  took_out_ = took_out_ || to > at_;
  Copy(to, &gained_);
  EndLine(gained_);  // every line taken out stays a whole line
}

void DatabaseRewrite::Skip(off_t to) {
  if (to <= at_) return;
  if (!along_) files_.SkipInputTo(raw_, to);
  at_ = to;
}

void DatabaseRewrite::Give(off_t from, std::string_view bytes) {
  given_from_ = from;
  given_ = bytes;
}

void DatabaseRewrite::WriteRecord(std::string_view text, std::string_view answer,
                                  std::string_view points) {
  EndLine(out_);
  WriteRecordLine(files_, out_.file, text, answer, points, true);
}

void DatabaseRewrite::Commit() {
  Keep(std::numeric_limits<off_t>::max());  // to the end of the data
  // An end-of-data byte and all after it stay, byte for byte (the reader's
  // place is put at the data's end, which it may not have reached).
  if (along_ || moved_) files_.SkipInputTo(raw_, at_);
  files_.CopyAfterEndOfData(raw_, out_.file);
  if (grows_) tx_.EndArchiveLines(gained_.file, took_out_);
  files_.CloseAllFiles();
  tx_.PrepareCommit();
  tx_.Commit();
}

}  // namespace qk
