// Text that is not code page 437: a UTF-8 byte order mark at the start of a
// file, and bytes that form UTF-8 characters, as a modern editor leaves them.
#pragma once

namespace qk {
class Files;
class Os;
}  // namespace qk

namespace qk::check {

class Report;

// Reports a byte order mark at the start of the file, and with utf8 the
// first of the bytes that form multi-byte UTF-8 characters with how many
// there are, each with the command that converts the file. A file that
// does not open is left to the other checks.
void CheckCharacterSet(Files& files, Os& os, Report& rep, const char* name, bool utf8);

}  // namespace qk::check
