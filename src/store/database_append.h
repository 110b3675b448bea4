// Opening the question database for appending, so that nothing written is
// ever glued onto a line that a stopped writer left unfinished.
#pragma once

#include <string_view>

#include "files/files.h"

namespace qk {

struct Program;

// True when the bytes form one whole record line, without its line end: a
// quoted question text, an answer (quoted or bare) and a points text meaning
// 5, 10 or 15, as the program's writers form it or a sysop types it.
bool IsWholeRecordLine(std::string_view line);

// Opens QUORIX.DAT for appending. An unfinished last line that is a whole
// record (a hand edit without its line end) is kept and ended with CR LF by
// the first write; anything else there is what a stopped writer left
// behind: it is cut off, and the message rows say so.
TextFile OpenDatabaseForAppend(Program& p);

}  // namespace qk
