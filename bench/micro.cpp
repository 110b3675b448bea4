// Micro-benchmarks of the hot readers and the wrap.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/record_runs.h"
#include "store/wrap.h"

namespace {

// Writes count copies of line to a new temporary file and returns its path. The file stays on
// disk, so each caller unlinks it after its timed loop.
std::string MakeFile(const std::string& line, int count) {
  char name[] = "/tmp/qk_micro_XXXXXX";
  int fd = mkstemp(name);
  std::string all;
  for (int i = 0; i < count; ++i) all += line;
  // All copies go out in one call, and a short or failed write aborts, because the rates below are
  // worked out from the full size.
  if (write(fd, all.data(), all.size()) != static_cast<ssize_t>(all.size())) std::abort();
  close(fd);
  return name;
}

const char kRecord[] =
    "\"Which ancient wonder stood in the harbour of the island of Rhodes, by the sea?\xF0\","
    "\"COLOSSUS\", 15\r\n";

void BM_ReadField(benchmark::State& state) {
  std::string path = MakeFile(kRecord, 10000);
  std::string v;
  for (auto _ : state) {
    // Opening and closing belong to the timed part: a fresh Files starts each pass at the first
    // byte.
    qk::Files files;
    qk::TextFile f = files.OpenTextFile(path, qk::FileMode::kInput);
    // The end is tested once a record, so the three reads must match the three fields of kRecord.
    while (!files.EndOfFile(f)) {
      files.ReadField(f, v);
      files.ReadField(f, v);
      files.ReadField(f, v);
    }
    files.CloseAllFiles();
  }
  // The minus one leaves out the literal's closing NUL, which MakeFile does not write.
  state.SetBytesProcessed(state.iterations() * 10000 * (sizeof kRecord - 1));
  unlink(path.c_str());
}
BENCHMARK(BM_ReadField);

void BM_ReadIntegerField(benchmark::State& state) {
  std::string path = MakeFile(" 15, 10,5\r\n", 10000);
  for (auto _ : state) {
    qk::Files files;
    qk::TextFile f = files.OpenTextFile(path, qk::FileMode::kInput);
    // Each line adds 15 + 10 + 5 = 30, so a pass sums to 300000; handing the sum to DoNotOptimize
    // keeps the reads from being dropped.
    int sum = 0;
    while (!files.EndOfFile(f)) sum += files.ReadIntegerField(f);
    benchmark::DoNotOptimize(sum);
    files.CloseAllFiles();
  }
  state.SetItemsProcessed(state.iterations() * 30000);
  unlink(path.c_str());
}
BENCHMARK(BM_ReadIntegerField);

void BM_ReadTextLine(benchmark::State& state) {
  std::string path = MakeFile(kRecord, 10000);
  for (auto _ : state) {
    qk::Files files;
    qk::TextFile f = files.OpenTextFile(path, qk::FileMode::kInput);
    while (!files.EndOfFile(f)) benchmark::DoNotOptimize(files.ReadTextLine(f));
    files.CloseAllFiles();
  }
  state.SetBytesProcessed(state.iterations() * 10000 * (sizeof kRecord - 1));
  unlink(path.c_str());
}
BENCHMARK(BM_ReadTextLine);

// A megabyte of record lines of varied lengths: all in the rewrite's form, or
// in the three writers' forms in turn.
std::string RecordLines(bool mixed) {
  // The fixed seed gives the same texts on every run and in both modes, since the choice of form
  // draws no random number.
  std::mt19937 rng(7);
  std::string all;
  // A line takes at most 200 bytes (a text of 179, a three-digit answer number), so stopping 300
  // short keeps the result under 1 MiB.
  for (int i = 0; all.size() < (1u << 20) - 300; ++i) {
    std::string text(20 + rng() % 160, 'w');
    for (size_t j = 5; j < text.size(); j += 3 + rng() % 9) text[j] = ' ';
    // Texts over 72 characters get one break marker inside, besides the one that ends every text.
    if (text.size() > 72) text[70] = '\xF0';
    const char* points[] = {"5", "10", "15"};
    std::string answer = "ANSWER" + std::to_string(i % 997);
    // When mixed, the form follows i % 3: a quoted answer with a blank before the points, a bare
    // answer, then a quoted answer without the blank. Otherwise the constant 2 picks the last form
    // for every line.
    switch (mixed ? i % 3 : 2) {
      case 0:
        all += "\"" + text + "\xF0\",\"" + answer + "\", " + points[i % 3] + "\r\n";
        break;
      case 1:
        all += "\"" + text + "\xF0\"," + answer + "," + points[i % 3] + "\r\n";
        break;
      default:
        all += "\"" + text + "\xF0\",\"" + answer + "\"," + points[i % 3] + "\r\n";
    }
  }
  return all;
}

// The rewrite's scan of one read buffer: the stops, then the runs.
void BM_RecordRun(benchmark::State& state) {
  const std::string all = RecordLines(state.range(0) != 0);
  const auto* b = reinterpret_cast<const uint8_t*>(all.data());
  // One word for every 64 bytes and one more for a partial block: 1000 bytes give 15 + 1 = 16
  // words.
  std::vector<uint64_t> masks(all.size() / 64 + 1);
  std::vector<uint8_t> room(qk::RewriteRoom(all.size()));
  for (auto _ : state) {
    // FindStops must come first, as it fills the masks that the run then reads.
    qk::FindStops(b, all.size(), masks.data());
    qk::RunStop stop;
    size_t n = qk::WrittenRecordRun(b, all.size(), masks.data(), 0, room.data(), &stop);
    // A run that ends early would have covered fewer bytes than the rate below counts, so it is
    // reported as an error.
    if (n != all.size()) state.SkipWithError("the run stopped early");
    benchmark::DoNotOptimize(room.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_RecordRun)->Arg(0)->Arg(1);

// The rewrite's reading of a whole database of 32 MiB: the reads, the stops
// and the runs, as the rotation does them (the writing left out).
void BM_ReadWrittenRecords(benchmark::State& state) {
  const std::string lines = RecordLines(state.range(0) != 0);
  char name[] = "/tmp/qk_micro_XXXXXX";
  int fd = mkstemp(name);
  for (int i = 0; i < 32; ++i)
    if (write(fd, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) std::abort();
  close(fd);
  size_t records = 0;
  for (auto _ : state) {
    qk::Files files;
    qk::TextFile f = files.OpenTextFile(name, qk::FileMode::kInput);
    std::string t, a, p;
    while (!files.EndOfFile(f)) {
      size_t n = 0;
      std::string_view run = files.ReadWrittenRecords(f, &n);
      // Only records that come in runs are counted; those read field by field below are not.
      records += n;
      benchmark::DoNotOptimize(run.data());
      // Three field reads consume one whole record, so the loop moves on even when no run is
      // given.
      if (run.empty()) {  // a line the buffer's end cuts
        files.ReadField(f, t);
        files.ReadField(f, a);
        files.ReadField(f, p);
      }
    }
    files.CloseAllFiles();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lines.size() * 32));
  // The total spans all iterations; the division makes it records per pass.
  state.counters["records"] =
      static_cast<double>(records) / static_cast<double>(state.iterations());
  unlink(name);
}
BENCHMARK(BM_ReadWrittenRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WrapQuestionText(benchmark::State& state) {
  std::string q;
  while (q.size() < 200) q += "which famous river flows ";
  q.resize(210);
  for (auto _ : state) {
    // A new accumulator each time keeps one pass's text out of the next.
    std::string acc;
    benchmark::DoNotOptimize(qk::WrapQuestionText(q, acc, 700, 710));
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_WrapQuestionText);

// Uses the same lines as BM_RecordRun with argument 0, so the gap between the two times is the
// cost of the runs alone.
void BM_FindStopsOnly(benchmark::State& state) {
  const std::string all = RecordLines(false);
  const auto* b = reinterpret_cast<const uint8_t*>(all.data());
  std::vector<uint64_t> masks(all.size() / 64 + 1);
  for (auto _ : state) {
    qk::FindStops(b, all.size(), masks.data());
    benchmark::DoNotOptimize(masks.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_FindStopsOnly);

}  // namespace
