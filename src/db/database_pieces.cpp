#include "db/database_pieces.h"

#include <fcntl.h>

#include <algorithm>

#include "base/in_order.h"
#include "base/run_error.h"
#include "files/files.h"
#include "files/os.h"
#include "files/pieces.h"
#include "program/data_files.h"

namespace qk {

namespace {
// A file smaller than this is read on one thread: the threads would cost
// more than they save.
constexpr uint64_t kSmallest = uint64_t{4} << 20;
// Pieces of a few for each thread, from 256 KiB to 512 KiB: the pieces a
// second reading holds ahead of the rewrite stay small.
constexpr uint64_t kLeastPiece = uint64_t{1} << 18;
constexpr uint64_t kMostPiece = uint64_t{1} << 19;
constexpr unsigned kMostThreads = 8;
// Each reading's reads, so that it touches no more of its buffer.
constexpr size_t kPieceRead = size_t{1} << 16;
}  // namespace

DatabaseCuts CutDatabase(Files& files, const PieceSizing& sizing, uint64_t size) {
  DatabaseCuts cuts;
  cuts.path = files.ResolveName(kDatabaseFile);
  static_cast<FileCuts&>(cuts) = CutFile(files.os(), cuts.path, size, sizing.piece, sizing.threads,
                                         {kSmallest, kLeastPiece, kMostPiece, kMostThreads});
  return cuts;
}

void ReadPieceBytes(const DatabaseCuts& cuts, const DatabasePiece& piece, std::string& bytes) {
  Os& os = RealOs();
  const int fd = piece.to < cuts.starts.size() ? os.Open(cuts.path, O_RDONLY, 0) : -1;
  if (fd < 0) {
    bytes.clear();
    return;
  }
  const uint64_t from = cuts.starts[piece.cut];
  // The room of an earlier piece, about as large, is used again: resizing
  // fills only what it adds.
  bytes.resize(static_cast<size_t>(cuts.starts[piece.to] - from));
  for (size_t done = 0; done < bytes.size();) {
    const long n =
        os.PRead(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(from + done));
    if (n <= 0) {
      bytes.clear();
      break;
    }
    done += static_cast<size_t>(n);
  }
  os.Close(fd);
}

PieceScan ScanPiece(const std::vector<uint64_t>& starts, size_t i, const RecordLineOptions& options,
                    const std::function<void(const RecordLine&)>& each,
                    const std::function<void(const RunRecord&)>& each_run) {
  PieceScan p;
  p.to = starts.size();
  SmallReadsOs os(RealOs(), kPieceRead);
  Files files(os);
  try {
    TextFile in = files.OpenTextFile(kDatabaseFile, FileMode::kInput);
    RecordLineReader reader(files, in, options);
    reader.StartAt(static_cast<off_t>(starts[i]), 1);
    // The next cut a line may begin at; a line that begins there is the
    // next piece's first.
    size_t next = i + 1;
    bool landed = false;
    auto lands = [&](off_t begin, uint64_t line) {
      while (next < starts.size() && starts[next] < static_cast<uint64_t>(begin)) ++next;
      landed = next < starts.size() && starts[next] == static_cast<uint64_t>(begin);
      if (landed) {
        p.to = next;
        p.lines = line - 1;
      }
      return landed;
    };
    RecordLine l;
    const std::function<void(const RunRecord&)> run = [&](const RunRecord& r) {
      if (landed || lands(r.begin, r.line)) return;
      p.scan.records = r.index;
      if (each_run) {
        each_run(r);
      } else {
        ToRecordLine(r, l);
        if (each) each(l);
      }
    };
    for (;;) {
      if (reader.NextRun(run) > 0) {
        if (landed) break;
        continue;
      }
      if (!reader.Next(l) || lands(l.begin, l.line)) break;
      if (l.verdict == LineVerdict::kRecord) p.scan.records = l.index;
      if (l.verdict == LineVerdict::kRefused && p.scan.refused++ == 0) p.scan.first_refused = l;
      if (l.verdict == LineVerdict::kUnfinished) p.scan.unfinished = true;
      if (each) each(l);
    }
    if (!landed) {
      p.lines = reader.lines();
      p.scan.data_end = reader.data_end();
    }
    files.CloseAllFiles();
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    p.error = e.number;
  }
  return p;
}

DatabaseScan ScanDatabasePieces(const DatabaseCuts& cuts,
                                const std::function<PieceScan(size_t)>& scan,
                                std::vector<DatabasePiece>* pieces) {
  DatabaseScan total;
  pieces->clear();
  const size_t n = cuts.starts.size();
  size_t wanted = 0;  // the cut the reading from the top goes on from
  uint64_t line = 0;
  int error = 0;
  InOrder<PieceScan>(n, cuts.threads, size_t{2} * cuts.threads, scan, [&](size_t i, PieceScan& p) {
    // A piece from a cut that a line runs over reads what is no line: it
    // is passed over.
    if (i < wanted) return true;
    if (p.error != 0) {
      error = p.error;
      return false;
    }
    pieces->push_back(DatabasePiece{i, p.to, line, total.records, p.scan.records});
    if (p.scan.refused > 0 && total.refused == 0) {
      total.first_refused = p.scan.first_refused;
      total.first_refused.line += line;
    }
    total.refused += p.scan.refused;
    total.unfinished = total.unfinished || p.scan.unfinished;
    total.data_end = p.scan.data_end;
    total.records += p.scan.records;
    line += p.lines;
    wanted = p.to;
    return wanted < n;
  });
  if (error != 0) throw DbFileError{kDatabaseFile, error};
  return total;
}

}  // namespace qk
