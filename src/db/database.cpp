/*
 * Reads the question database line by line and turns records into tab-separated UTF-8 text.
 * ScanDatabase drives one reader, hands what it finds to the caller's callbacks and keeps the
 * counts and the first refused line, from which RefuseDamagedDatabase builds its message.
 * AppendListLine writes a record's fields through AppendUtf8, which relies on NextOther to copy
 * plain ASCII in whole stretches.
 */
#include "db/database.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/cp437.h"
#include "base/run_error.h"
#include "files/files.h"
#include "program/data_files.h"
#include "store/question_record.h"

namespace qk {

std::string NightText(uint64_t index, int set_size) {
  if (set_size <= 0 || index == 0) return "-";
  // Record numbers start at 1, hence the shift: with a set size of 10, record 10 gives 0 + 1 = 1
  // and record 11 gives 2.
  return std::to_string((index - 1) / static_cast<uint64_t>(set_size) + 1);
}

std::string DisplayLines(std::string_view stored_text) {
  // The stored text ends with a marker: the empty piece after it is no line.
  if (!stored_text.empty() && stored_text.back() == kLineBreakMarker) stored_text.remove_suffix(1);
  std::string out;
  for (char c : stored_text) {
    if (c == kLineBreakMarker) {
      out += " / ";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {
// Appends code page 437 text as UTF-8: runs of plain ASCII as they stand,
// every other byte as its glyph; with `lines`, a line-break marker as " / "
// between display lines (the final one dropped).
// The first byte at or after i that is not plain ASCII (0x20 to 0x7E).
size_t NextOther(std::string_view t, size_t i) {
#if defined(__SSE2__)
  for (; i + 16 <= t.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + i));
    // Bytes from 0x80 have the high bit; below 0x20 and 0x7F are compared.
    const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    const __m128i del = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F));
    // The mask takes each byte's top bit, so its lowest set bit marks the first byte that is not
    // plain: a mask of 0x0008 means i + 3.
    const int mask = _mm_movemask_epi8(_mm_or_si128(v, _mm_or_si128(low, del)));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  // Takes the last bytes, fewer than 16, or the whole text where SSE2 is missing.
  for (; i < t.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(t[i]);
    if (c < 0x20 || c >= 0x7F) return i;
  }
  return i;
}

void AppendUtf8(std::string& out, std::string_view cp437, bool lines = false) {
  if (lines && !cp437.empty() && cp437.back() == kLineBreakMarker) cp437.remove_suffix(1);
  // Start of the ASCII not yet copied. A marker is seen only because NextOther stops at it, so its
  // value must stay outside 0x20 to 0x7E.
  size_t run = 0;
  for (size_t i = NextOther(cp437, 0); i < cp437.size(); i = NextOther(cp437, i + 1)) {
    const uint8_t c = static_cast<uint8_t>(cp437[i]);
    out.append(cp437.substr(run, i - run));
    run = i + 1;
    if (lines && cp437[i] == kLineBreakMarker) {
      out += " / ";
    } else {
      AppendGlyphUtf8(out, c);
    }
  }
  out.append(cp437.substr(run));
}
}  // namespace

void AppendListLine(std::string& out, const RecordLine& l, int set_size) {
  out += std::to_string(l.index);
  out.push_back('\t');
  out += NightText(l.index, set_size);
  out.push_back('\t');
  AppendUtf8(out, l.field[2]);
  out.push_back('\t');
  AppendUtf8(out, l.field[0], true);
  out.push_back('\t');
  AppendUtf8(out, l.field[1]);
  out.push_back('\n');
}

std::string ListLine(const RecordLine& l, int set_size) {
  std::string out;
  AppendListLine(out, l, set_size);
  out.pop_back();
  return out;
}

DatabaseScan ScanDatabase(Files& files, const RecordLineOptions& options,
                          const std::function<void(const RecordLine&)>& each,
                          const std::function<void(const RunRecord&)>& each_run) {
  DatabaseScan scan;
  try {
    TextFile in = files.OpenTextFile(kDatabaseFile, FileMode::kInput);
    RecordLineReader reader(files, in, options);
    RecordLine l;
    std::function<void(const RunRecord&)> run = each_run;
    // Without each_run, records from runs are unpacked into l, which the loop below also fills, so
    // what each receives is overwritten by a later line.
    if (!run)
      run = [&](const RunRecord& r) {
        ToRecordLine(r, l);
        if (each) each(l);
      };
    for (;;) {
      if (reader.NextRun(run) > 0) continue;
      if (!reader.Next(l)) break;
      // Copied at the first refusal only, since l is used again for the next line.
      if (l.verdict == LineVerdict::kRefused && scan.refused++ == 0) scan.first_refused = l;
      if (l.verdict == LineVerdict::kUnfinished) scan.unfinished = true;
      if (each) each(l);
    }
    scan.records = reader.records();
    scan.data_end = reader.data_end();
    files.CloseAllFiles();
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    // A RunError raised inside a callback is caught here too and goes out under the database's
    // name.
    throw DbFileError{kDatabaseFile, e.number};
  }
  return scan;
}

std::string LineReport(const RecordLine& l) {
  return std::string(kDatabaseFile) + ":" + std::to_string(l.line) + ": " + l.what;
}

DbRefusal RefuseDamagedDatabase(const DatabaseScan& scan) {
  std::string more;
  // The first line is reported in full, so three refused lines give "and 2 more such lines".
  if (scan.refused > 1) more = " (and " + std::to_string(scan.refused - 1) + " more such lines)";
  return DbRefusal{LineReport(scan.first_refused) + more +
                   "\nnothing was changed: a line that holds no whole record would shift the "
                   "records after it; 'quorkeep-db repair' moves such lines to " +
                   kRefusedFile};
}

}  // namespace qk
