// One writer at a time: a procedure that changes the game's files holds the
// folder lock while it reads what it will change and writes it.
#pragma once

namespace qk {

struct Program;

// How long a copy waits for another to give the lock back: seconds at the
// menu, minutes in event mode, so that a rotation from the nightly event
// rides out a sysop's short import.
constexpr double kMenuLockWait = 5;
constexpr double kEventLockWait = 600;

// Takes the folder lock for the scope, waiting silently up to the bound of
// the mode; then raises 70 (as a locked file gives) at the current place.
class FolderHold {
 public:
  explicit FolderHold(Program& p);
  // The same with a bound of its own, in seconds.
  FolderHold(Program& p, double wait_seconds);
  ~FolderHold();
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;

 private:
  Program& p_;
};

}  // namespace qk
