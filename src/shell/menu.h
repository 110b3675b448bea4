// The main menu: draws itself, takes one key and runs one procedure.
#pragma once

namespace qk {

struct Program;

[[noreturn]] void MainMenu(Program& p);

}  // namespace qk
