// Where a large file of record lines may be cut into pieces that a pass
// takes at once, each from its own first line.
#pragma once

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

}  // namespace qk
