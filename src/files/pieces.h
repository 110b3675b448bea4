// Where a large file of record lines may be cut into pieces that a pass
// takes at once, each from its own first line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qk {

class Os;

// Offsets about `piece` bytes apart, the first 0, each the start of a line
// that begins with a double quote after a line that holds something and
// ends in CR LF: where a record line in a writer's form begins. (A field
// that runs on over line ends may hold such bytes too: a pass that starts
// there checks that the piece before it ended there.) Only 0 when the file
// does not open or is smaller than two pieces.
std::vector<uint64_t> PieceStarts(Os& os, const std::string& path, uint64_t size, uint64_t piece);

// The bounds by which a pass chooses its cuts: the least file it cuts,
// the bytes of a piece (about a quarter of the file over the threads,
// within these), and the threads at most.
struct CutBounds {
  uint64_t least_file, least_piece, most_piece;
  unsigned most_threads;
};
struct FileCuts {
  std::vector<uint64_t> starts{0};
  unsigned threads = 1;
  bool pieces() const { return starts.size() > 1; }
};
// Where a file of `size` bytes is cut, and on how many threads it is read:
// in pieces of `piece` bytes on `threads` threads where they are given (the
// tests narrow them), as `bounds` choose otherwise. Not cut (0 alone) on
// one thread, through a seam other than the system's own (which takes calls
// from several threads at once), or, no piece given, below the least file.
FileCuts CutFile(Os& os, const std::string& path, uint64_t size, uint64_t piece, unsigned threads,
                 const CutBounds& bounds);

// The lines that end among n bytes by the readers' rule (CR LF, a lone CR
// or a bare LF ends one). *after_cr: the byte before them was a CR; set
// to whether the last one is.
uint64_t CountLineEnds(const char* b, size_t n, bool* after_cr);

}  // namespace qk
