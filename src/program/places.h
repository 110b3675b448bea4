// The report place numbers: where in the program a failure was raised. The
// error report shows the number of the place that was current.
#pragma once

namespace qk::place {

// Start-up and menu
constexpr int kStartupTrap = 50;    // arming the trap, version and date texts
constexpr int kStartupTexts = 100;  // three line ends, random seed
constexpr int kStartup = 103;       // command line, configuration, set size; menu drawing
constexpr int kMenuChoice = 118;    // menu key and choice
// Shared pieces of the add dialog
constexpr int kReplaceFirst = 102;
constexpr int kAddHeader = 125;
// Add dialog
constexpr int kAddQuestion = 155;   // the question entry up to the wrap
constexpr int kAddWrapSetup = 180;  // wrap: setting up, appending a short rest
constexpr int kAddWrapCut = 210;    // wrap: searching for the blank, cutting a line
constexpr int kAddReview = 305;     // the review of the text
constexpr int kAddMarkers = 309;    // the correction loop: markers to blanks
constexpr int kAddOldEmpty = 320;   // the correction loop: emptying the old text
constexpr int kAddOldText = 330;    // the correction loop: old and new text
constexpr int kAddReplace = 370;    // the correction loop: the replacement
constexpr int kAddMore = 380;       // more changes: header, text, prompt
constexpr int kAddMoreKey = 381;    // more changes: its KeyPrompt call
constexpr int kAddMoreKeys = 390;   // more changes: the key
constexpr int kAddRewrap = 400;     // the test and wrap after corrections
constexpr int kAddFinal = 420;      // the final text
constexpr int kAddAnswerPrompt = 425;
constexpr int kAddAnswerTyping = 426;
constexpr int kAddAnswerTests = 427;  // the answer's length and emptiness
constexpr int kAddAnswerChange = 428;
constexpr int kAddAnswerChangeKey = 429;
constexpr int kAddAnswerChangeKeys = 430;
constexpr int kAddAnswerField = 480;  // the answer taken
constexpr int kAddPointsHeader = 482;
constexpr int kAddPointsValues = 484;
constexpr int kAddPointsPrompt = 490;
constexpr int kAddPointsTyping = 491;
constexpr int kAddPointsChangeKey = 492;
constexpr int kAddPointsTest = 493;
constexpr int kAddPointsRandom = 495;
constexpr int kAddSummary = 500;  // the summary
constexpr int kAddSummarySplit = 510;
constexpr int kAddSummaryTab = 520;
constexpr int kAddSummaryLine = 530;
constexpr int kAddSummaryAnswer = 540;
constexpr int kAddSummaryPoints = 550;
constexpr int kAddSavePrompt = 560;
constexpr int kAddSaveKey = 561;
constexpr int kAddSaveOpen = 570;
constexpr int kAddSaveWrite = 580;
constexpr int kAddSaveClose = 590;
constexpr int kAddRestart = 600;
// Rotation
constexpr int kRotateCheck = 600;  // finishers, announcement, answers and archive
constexpr int kRotateSet = 601;    // new set, database rewrite, fresh score file
constexpr int kRotateEnd = 250;    // the rotation done
// Import
constexpr int kImport = 250;  // file name, reading, format and length checks, closing
constexpr int kImportWrapSetup = 700;
constexpr int kImportWrapCut = 710;
constexpr int kImportRest = 711;  // answer and points checks, the appended line
// Shared prompts
constexpr int kKeyPrompt = 5000;
constexpr int kContinuePrompt = 6000;
constexpr int kContinueKeys = 6010;  // also ClearMessageRows

}  // namespace qk::place
