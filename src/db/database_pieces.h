// QUORIX.DAT read in pieces at once, on threads, where it is large: each
// piece from a place where a record line may begin, and the pieces' findings
// taken in order, only from those that the reading from the top goes
// through, so that every verdict is the one a single reading gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/database.h"
#include "files/pieces.h"

namespace qk {

class Files;

// How a large database is cut (tests narrow both).
struct PieceSizing {
  uint64_t piece = 0;    // bytes of a piece, about; 0: chosen by the file's size
  unsigned threads = 0;  // 0: the machine's cores, at most 8
  // Up to this many copy candidates, a second reading also reads each
  // piece's bytes for the rewrite (0: the rewrite reads them itself).
  size_t held_while = size_t{1} << 17;
};

// Where the database may be cut, and the threads that read its pieces:
// only its first byte when it is small, when it is not read through the
// system's own calls (which take calls from several threads at once), or
// when there is one thread.
struct DatabaseCuts : FileCuts {
  std::string path;  // the database's
};
DatabaseCuts CutDatabase(Files& files, const PieceSizing& sizing, uint64_t size);

// One piece's reading.
struct PieceScan {
  size_t to = 0;       // the cut it ended at; the cuts' count when the data ended
  uint64_t lines = 0;  // the lines of the file it read
  DatabaseScan scan;   // its records and refused lines, counted from its start
  int error = 0;       // the error number of a read that failed
};

// The lines from cut `i` on, up to the first later cut that a line begins
// at (a line that runs on over a cut takes the reading past it) or to the
// end of the data, handed to `each` and `each_run` as ScanDatabase hands
// them, on the calling thread, with lines and records numbered from the
// piece's start. Each reading has its own file and small reads, so that
// several run at once.
PieceScan ScanPiece(const std::vector<uint64_t>& starts, size_t i, const RecordLineOptions& options,
                    const std::function<void(const RecordLine&)>& each,
                    const std::function<void(const RunRecord&)>& each_run = {});

// A piece that the reading from the top goes through.
struct DatabasePiece {
  size_t cut = 0;                 // the cut it begins at
  size_t to = 0;                  // the one it ends at (the cuts' count: the data's end)
  uint64_t line = 0, record = 0;  // the lines and records before it
  uint64_t records = 0;           // its own
};

// The bytes of a piece that ends at a cut into `bytes` (its room used
// again), read on the calling thread; none for the last piece, or when they
// cannot be read here.
void ReadPieceBytes(const DatabaseCuts& cuts, const DatabasePiece& piece, std::string& bytes);

// The database read in pieces, `scan(i)` reading piece i (ScanPiece, with
// what the caller does with its lines) on cuts.threads threads: the scan
// that ScanDatabase gives, and in `pieces` those the reading went through,
// in order. A read that fails raises DbFileError, as ScanDatabase does.
DatabaseScan ScanDatabasePieces(const DatabaseCuts& cuts,
                                const std::function<PieceScan(size_t)>& scan,
                                std::vector<DatabasePiece>* pieces);

}  // namespace qk
