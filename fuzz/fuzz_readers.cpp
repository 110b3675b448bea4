// ReadTextLine, ReadField and ReadIntegerField over arbitrary bytes. The
// first byte chooses the reader of each step; the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "doubles/memory_os.h"
#include "files/files.h"
#include "files/record_runs.h"

namespace {

// The rewrite's output by three field reads a record, or with the runs of
// written-form lines and the one-step plain record as the rotation reads
// them, the reads cut into pieces of at most `piece` bytes.
std::string Rewrite(const std::string& bytes, bool fast, size_t piece) {
  qk::fuzz::MemoryOs os;
  os.files["F"] = bytes;
  os.max_read = piece;
  qk::Files files(os);
  qk::TextFile f = files.OpenTextFile("F", qk::FileMode::kInput);
  std::string out, t, a, p;
  std::string_view v[3];
  try {
    while (!files.EndOfFile(f)) {
      if (fast) {
        std::string_view run = files.ReadWrittenRecords(f);
        if (!run.empty()) {
          out += run;
          continue;
        }
        if (files.ReadPlainRecord(f, v)) {
          out.append("\"").append(v[0]).append("\",\"").append(v[1]).append("\",");
          out.append(v[2]).append("\r\n");
          continue;
        }
      }
      files.ReadField(f, t);
      files.ReadField(f, a);
      files.ReadField(f, p);
      out += "\"" + t + "\",\"" + a + "\"," + p + "\r\n";
    }
  } catch (const qk::RunError& e) {
    if (e.number != 62) std::abort();
    out += "!62";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] == 0xFE && size >= 2) {
    // The rewrite with the runs against three field reads a record, the
    // buffer cut every data[1] bytes; the two scans of a run agree.
    std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    if (Rewrite(bytes, true, data[1]) != Rewrite(bytes, false, 0)) std::abort();
    std::vector<uint8_t> room_a(qk::RewriteRoom(size)), room_b(qk::RewriteRoom(size));
    for (size_t from = 0; from < 64 && from <= size - 2; ++from) {
      qk::RunStop a, b;
      if (qk::WrittenRecordRun(data + 2 + from, size - 2 - from, room_a.data(), &a) !=
              qk::WrittenRecordRunPortable(data + 2 + from, size - 2 - from, room_b.data(), &b) ||
          a.other_line != b.other_line || a.text_end != b.text_end || a.rewritten != b.rewritten ||
          std::memcmp(room_a.data(), room_b.data(), a.rewritten) != 0)
        std::abort();
    }
    return 0;
  }
  qk::fuzz::MemoryOs os;
  os.files["F"] = std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  qk::Files files(os);
  qk::TextFile f = files.OpenTextFile("F", qk::FileMode::kInput);
  if (data[0] == 0xFF) {
    // The one-step plain record against three ReadField calls, all along.
    qk::Files other(os);
    qk::TextFile g = other.OpenTextFile("F", qk::FileMode::kInput);
    try {
      while (!files.EndOfFile(f)) {
        std::string_view v[3];
        if (files.ReadPlainRecord(f, v)) {
          for (auto& x : v)
            if (std::string(x) != other.ReadField(g)) std::abort();
        } else {
          for (int i = 0; i < 3; ++i)
            if (files.ReadField(f) != other.ReadField(g)) std::abort();
        }
        if (files.EndOfFile(f) != other.EndOfFile(g)) std::abort();
      }
    } catch (const qk::RunError& e) {
      if (e.number != 62) std::abort();
    }
    return 0;
  }
  unsigned choice = data[0];
  size_t steps = 0;
  try {
    while (!files.EndOfFile(f) && steps++ < 100000) {
      switch (choice % 3) {
        case 0: {
          std::string line = files.ReadTextLine(f);
          if (line.find_first_of(std::string("\r\n\x1a\0", 4)) != std::string::npos) std::abort();
          break;
        }
        case 1: {
          std::string v = files.ReadField(f);
          if (v.find('\0') != std::string::npos) std::abort();
          break;
        }
        default: {
          int16_t v = files.ReadIntegerField(f);
          (void)v;
          break;
        }
      }
      choice = choice / 3 + 7 * steps;
    }
  } catch (const qk::RunError& e) {
    if (e.number != 62 && e.number != 6) std::abort();
  }
  files.CloseAllQuietly();
  return 0;
}
