// Micro-benchmarks of the hot readers and the wrap.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "files/files.h"
#include "store/wrap.h"

namespace {

std::string MakeFile(const std::string& line, int count) {
  char name[] = "/tmp/qk_micro_XXXXXX";
  int fd = mkstemp(name);
  std::string all;
  for (int i = 0; i < count; ++i) all += line;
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
    qk::Files files;
    qk::TextFile f = files.OpenTextFile(path, qk::FileMode::kInput);
    while (!files.EndOfFile(f)) {
      files.ReadField(f, v);
      files.ReadField(f, v);
      files.ReadField(f, v);
    }
    files.CloseAllFiles();
  }
  state.SetBytesProcessed(state.iterations() * 10000 * (sizeof kRecord - 1));
  unlink(path.c_str());
}
BENCHMARK(BM_ReadField);

void BM_ReadIntegerField(benchmark::State& state) {
  std::string path = MakeFile(" 15, 10,5\r\n", 10000);
  for (auto _ : state) {
    qk::Files files;
    qk::TextFile f = files.OpenTextFile(path, qk::FileMode::kInput);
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

void BM_WrapQuestionText(benchmark::State& state) {
  std::string q;
  while (q.size() < 200) q += "which famous river flows ";
  q.resize(210);
  for (auto _ : state) {
    std::string acc;
    benchmark::DoNotOptimize(qk::WrapQuestionText(q, acc, 700, 710));
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_WrapQuestionText);

}  // namespace
