// The check's rule for one line of a record file: what the readers make of
// it against what its writer leaves, and the words for each way it differs.
#include <algorithm>

#include "check/record_scan.h"
#include "check/report.h"

namespace qk::check {

bool FileScan::Judge(const LineLook& l) {
  const bool bytes_whole = JudgeBytes(l);
  if (!JudgeFields(l)) return false;
  if (on_fields) on_fields(l);
  if (!rule_.form(l.content, l.f, l.value)) {
    if (!l.nuls) {
      std::string read;
      for (size_t i = 0; i < rule_.fields.size(); ++i) read += (i ? ", " : "") + Quoted(l.f[i]);
      rep_.Finding(Where(l) + "not in " + rule_.form_name + ": read as " + read);
    }
    return false;
  }
  return bytes_whole;
}

// NUL bytes and the line end: true when there are none and it is CR LF.
bool FileScan::JudgeBytes(const LineLook& l) {
  bool ok = true;
  if (l.nuls) {
    rep_.Finding(Where(l) + Plural(l.nuls, "NUL byte", "NUL bytes") + ": the readers drop " +
                 (l.nuls == 1 ? "it" : "them"));
    ok = false;
  }
  switch (l.line_end) {
    case LineEnd::kCrLf:
      break;
    case LineEnd::kLf:  // one finding a file, at the end
    case LineEnd::kCr:
      line_ends_.Note(l.line_end, Where(l));
      ok = false;
      break;
    case LineEnd::kNone:
      rep_.Finding(Where(l) + "no line end: the data ends here");
      ok = false;
      break;
  }
  return ok;
}

// The fields that begin on the line: true when they are one record, its
// number read whole by the number reader.
bool FileScan::JudgeFields(const LineLook& l) {
  const size_t width = rule_.fields.size();
  if (l.runs_on) {
    size_t k = static_cast<size_t>(std::min<uint64_t>(l.fields, width + 1)) - 1;
    const char* name = k < width ? rule_.fields[k] : "next field";
    rep_.Finding(Where(l) + "the " + name + " field runs on past the line end, to byte " +
                 Num(l.runs_to));
    return false;
  }
  if (l.fields < width && l.data_ended) {
    rep_.Finding(Where(l) + Plural(l.fields, "field", "fields") +
                 " at the end of the data: the record is cut short");
    return false;
  }
  if (l.fields < width) {
    rep_.Finding(Where(l) + MissingFields(l));
    return false;
  }
  if (l.fields > width) {
    rep_.Finding(Where(l) + Num(l.fields) + " fields: the next record would begin with " +
                 Quoted(l.f[width]));
    return false;
  }
  if (l.number_error) {
    rep_.Finding(Where(l) + NumberField() + " " + Quoted(NumberText(l)) +
                 " outside -32768 to 32767: " + ErrorText(l.number_error) + " when read");
    return false;
  }
  if (!l.number_whole) {
    rep_.Finding(Where(l) + NumberField() + " " + Quoted(NumberText(l)) + " read as " +
                 std::to_string(l.value) +
                 " by the number reader: the rest is left for the next record");
    return false;
  }
  return true;
}

// A line of fewer fields than a record has: the fields that the next
// record's first ones are read as.
std::string FileScan::MissingFields(const LineLook& l) const {
  const size_t width = rule_.fields.size();
  std::string missing, taken;
  for (size_t i = l.fields; i < width; ++i) {
    missing +=
        (i > l.fields ? (i + 1 == width ? " or " : ", ") : "") + std::string(rule_.fields[i]);
    taken += (i > l.fields ? (i + 1 == width ? " and " : ", ") : "") +
             std::string(rule_.fields[i - l.fields]);
  }
  size_t m = width - l.fields;
  return Plural(l.fields, "field", "fields") + ", no " + missing + ": the next record's " + taken +
         (m == 1 ? " is" : " are") + " read as the " + Joined(l.fields, width);
}

std::string FileScan::Joined(size_t from, size_t to) const {
  std::string s;
  for (size_t i = from; i < to; ++i)
    s += (i > from ? (i + 1 == to ? " and " : ", ") : "") + std::string(rule_.fields[i]);
  return s;
}

std::string FileScan::NumberField() const {
  const std::vector<Kind>& kinds = rule_.look;
  for (size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] == Kind::kInteger) return rule_.fields[i];
  return "number";
}

std::string FileScan::NumberText(const LineLook& l) const {
  const std::vector<Kind>& kinds = rule_.look;
  for (size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] == Kind::kInteger) return l.f[i];
  return {};
}

}  // namespace qk::check
