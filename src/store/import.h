// Menu choice 3: questions from a prepared text file.
#pragma once

#include <string>

namespace qk {

struct Program;

void ImportQuestionFile(Program& p);

// The checks of one import line. check is 0 for a valid line, else the
// number of the failed check (1 to 5, 6 for a question that cannot be put
// on lines); record_line is then the database line to append.
struct ImportLine {
  int check = 0;
  std::string shown;        // what row 7 shows for an invalid line
  std::string record_line;  // for a valid line
};
ImportLine CheckImportLine(const std::string& line);

// The points value of an import line's points text: its numeric value
// rounded half to even, or -1 outside the 16-bit range.
int ImportPointsValue(const std::string& points_text);

}  // namespace qk
