// Runs of record lines already in the form the rotation's rewrite writes: a
// quoted text, a quoted answer, a plain points text, CR LF. Three field reads
// of such a line give exactly the texts that write it again byte for byte, so
// a run of them can go to the new file as it stands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qk {

// Where a run stopped, for the reader that takes the next line.
struct RunStop {
  size_t lines = 0;  // the whole lines in the run
  // The run ends at a line found not to be in the written form (false: the
  // bytes ran out first).
  bool other_line = false;
  // When not 0: that line begins like the written form, and its text, from
  // the opening quote on, holds no double quote and no control byte up to
  // this offset, where its closing quote stands.
  size_t text_end = 0;
};

// The length of the longest prefix of [b, b + n) made of whole lines in the
// written form: a double quote, a text, a double quote, a comma, a double
// quote, an answer, a double quote, a comma, a points text, CR LF. The text
// and the answer hold no double quote and no control byte (below 0x20: CR,
// LF, NUL, 0x1A, tab and the rest); commas are part of them. The points text
// is not empty, holds none of those nor a comma, and does not start or end
// with a blank. 0 when the first line is not such a line or does not end
// within the bytes.
size_t WrittenRecordRun(const uint8_t* b, size_t n, RunStop* stop = nullptr);
// The same found byte by byte: the twin on processors without the vector
// instructions, and the reference the tests hold the vector one to.
size_t WrittenRecordRunPortable(const uint8_t* b, size_t n, RunStop* stop = nullptr);

// The stops of [b, b + n), one bit a byte: bit j of masks[w] is set when
// byte 64 w + j is a double quote or a control byte. Fills (n + 63) / 64
// words; the vector scan and its portable twin give the same words.
void FindStops(const uint8_t* b, size_t n, uint64_t* masks);
void FindStopsPortable(const uint8_t* b, size_t n, uint64_t* masks);
// The run from offset `from` of the bytes whose stops are `masks`, as above
// (its length from `from`; text_end counted from `from` too).
size_t WrittenRecordRun(const uint8_t* b, size_t n, const uint64_t* masks, size_t from,
                        RunStop* stop);

}  // namespace qk
