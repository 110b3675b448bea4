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

// The lines that end among n bytes by the readers' rule (CR LF, a lone CR
// or a bare LF ends one). *after_cr: the byte before them was a CR; set
// to whether the last one is.
uint64_t CountLineEnds(const char* b, size_t n, bool* after_cr);

}  // namespace qk
