// Runs of record lines in the forms the program's writers leave, for the
// rotation's rewrite. The rewrite's own form (a quoted text, a quoted answer,
// a plain points text, CR LF) goes over as it stands; the add dialog's (a
// blank before the points) and the import's (a bare answer) and a bare LF at
// the end are put in that form on the way. Three field reads of any such
// line give exactly the texts that the rewrite writes, so a run of them can
// go to the new file in one piece.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qk {

// Where a run stopped, for the reader that takes the next line.
struct RunStop {
  size_t lines = 0;  // the whole lines in the run
  // Bytes of the run in the written form, put in the output room; 0 when the
  // run is in that form already and goes over as it stands.
  size_t rewritten = 0;
  // The run ends at a line found not to be in the written form (false: the
  // bytes ran out first).
  bool other_line = false;
  // When not 0: that line begins like the written form, and its text, from
  // the opening quote on, holds no double quote and no control byte up to
  // this offset, where its closing quote stands.
  size_t text_end = 0;
};

// The length of the longest prefix of [b, b + n) made of whole lines of
// these forms: a double quote, a text, a double quote, a comma; an answer,
// either between double quotes or bare; a comma, blanks, a points text, CR
// LF or a bare LF. The text and a quoted answer hold no double quote and no
// control byte (below 0x20: CR, LF, NUL, 0x1A, tab and the rest); commas are
// part of them. A bare answer holds none of those nor a comma and does not
// start or end with a blank. The points text is not empty, holds none of
// those nor a comma, and does not end with a blank. 0 when the first line is
// not such a line or does not end within the bytes.
//
// When a line of the run is not in the written form itself, the whole run
// in the written form goes to `room`, which holds at least (n * 3 + 1) / 2
// bytes (a line grows by at most half its length), and stop->rewritten says
// how long it is.
size_t WrittenRecordRun(const uint8_t* b, size_t n, uint8_t* room, RunStop* stop);
// The same found byte by byte: the twin on processors without the vector
// instructions, and the reference the tests hold the vector one to.
size_t WrittenRecordRunPortable(const uint8_t* b, size_t n, uint8_t* room, RunStop* stop);
// The room the run of n bytes may need.
constexpr size_t RewriteRoom(size_t n) { return (n * 3 + 1) / 2; }

// The stops of [b, b + n), one bit a byte: bit j of masks[w] is set when
// byte 64 w + j is a double quote or a control byte. Fills (n + 63) / 64
// words; the vector scan and its portable twin give the same words.
void FindStops(const uint8_t* b, size_t n, uint64_t* masks);
void FindStopsPortable(const uint8_t* b, size_t n, uint64_t* masks);
// The scans there are: byte by byte, sixteen bytes at a time (SSE2 or NEON)
// and 32 at a time (AVX2, where the processor has it). FindStops above
// takes the widest there is; the tests hold each to the portable one.
enum class StopScan { kPortable, kVector, kWide };
bool StopScanAvailable(StopScan scan);
void FindStops(const uint8_t* b, size_t n, uint64_t* masks, StopScan scan);
// The stops up to the first end-of-data byte (0x1A), found in the same
// pass: returns its offset, or n when there is none; the words are filled
// for the bytes before it.
size_t FindStopsToEndOfData(const uint8_t* b, size_t n, uint64_t* masks);
size_t FindStopsToEndOfData(const uint8_t* b, size_t n, uint64_t* masks, StopScan scan);
// The first stop at or after p among the n bytes whose stops are `masks`;
// n when there is none.
size_t NextStop(const uint64_t* masks, size_t n, size_t p);
// Where the fields of a line of a run stand, from the run's start: its text
// from after the opening quote at the line's start to `text_end` (the
// closing quote), the answer's value from `answer` to `answer_end`, the
// points from `points` to `points_end` (the line end), and the next line
// from `end`.
struct RunLine {
  size_t text_end, answer, answer_end, points, points_end, end;
};
// The same run as WrittenRecordRun below, nothing rewritten: each line's
// places go to `lines`, at most `room` of them (the run ends before a line
// that would make one more).
size_t WrittenRecordLines(const uint8_t* b, size_t n, const uint64_t* masks, size_t from,
                          RunLine* lines, size_t room, RunStop* stop);
// The run from offset `from` of the bytes whose stops are `masks`, as above
// (its length from `from`; text_end counted from `from` too; the room for
// the n - from bytes).
size_t WrittenRecordRun(const uint8_t* b, size_t n, const uint64_t* masks, size_t from,
                        uint8_t* room, RunStop* stop);

}  // namespace qk
