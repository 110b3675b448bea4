// The configuration reader over arbitrary bytes, and the set size from it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/numbers.h"
#include "base/run_error.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/display.h"
#include "console/keys.h"
#include "doubles/memory_os.h"
#include "doubles/scripted_keys.h"
#include "files/files.h"
#include "program/program.h"
#include "shell/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qk::fuzz::MemoryOs os;
  // The input becomes the file's whole content in memory, so no real disk is touched.
  os.files["QUORIX.CFG"] = std::string(reinterpret_cast<const char*>(data), size);
  qk::FakeClock clock;
  qk::ScriptedKeyInput keys(&clock);
  qk::NullDisplay display;
  qk::Console con(keys, clock, display);
  qk::Files files(os);
  qk::Program p(con, files);
  qk::ReadConfiguration(p, "QUORIX.CFG");
  // However many lines the input holds, at most 50 may be kept.
  if (p.config.lines.size() > 50) std::abort();
  // The reader must have closed its file by the time it returns.
  if (files.OpenCount() != 0) std::abort();
  try {
    qk::RoundToInt16(qk::TextToNumber(p.config.Line(11)));
  } catch (const qk::RunError& e) {
    if (e.number != 6) std::abort();
  }
  return 0;
}
