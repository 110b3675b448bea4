// The names of the game's data files in the game folder.
#pragma once

namespace qk {

inline constexpr char kDatabaseFile[] = "QUORIX.DAT";     // the question database
inline constexpr char kDatabaseRewrite[] = "QUORIX.NEW";  // the database being rewritten
inline constexpr char kQuestionSetFile[] = "QUORIX.QUE";  // the set the players answer
inline constexpr char kScoreFile[] = "QUORIX.SCO";        // the players' slots
inline constexpr char kAnswerFile[] = "LASTANS.DAT";      // answers of the last set
inline constexpr char kArchiveFile[] = "QUORQUE.OLD";     // every set played before
inline constexpr char kDeletedFile[] = "QUORIX.DEL";      // records quorkeep-db took out
inline constexpr char kRefusedFile[] = "QUORIX.BAD";      // lines that held no whole record
// What the last rotation replaced, kept for one step back (quorkeep-db undo).
inline constexpr char kSetKeptFile[] = "QUORIX.QU~";       // the set before it
inline constexpr char kScoreKeptFile[] = "QUORIX.SC~";     // the score file before it
inline constexpr char kAnswersKeptFile[] = "LASTANS.DA~";  // the answer file before it
inline constexpr char kUndoNoteFile[] = "QUORIX.UN~";  // the archive's sizes, the set's fingerprint

}  // namespace qk
