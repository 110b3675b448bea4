// Tonight's event: the summary of the check, and what the nightly event
// would do with the folder as it stands.
#pragma once

namespace qk::check {

class Report;
struct ConfigResult;
struct DatabaseResult;
struct RoundResult;
struct ScoreResult;

// The summary lines: the database's records and the nights they make, the
// finished slots, tonight's event and the count of findings.
void ReportEvent(Report& rep, const ConfigResult& cfg, const ScoreResult& sco,
                 const RoundResult& que, const DatabaseResult& dat);

}  // namespace qk::check
