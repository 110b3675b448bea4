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
constexpr int kAddQuestion = 155;   // Q1 to Q8 up to the wrap
constexpr int kAddWrapSetup = 180;  // wrap: setting up, appending a short rest
constexpr int kAddWrapCut = 210;    // wrap: searching for the blank, cutting a line
constexpr int kAddReview = 305;     // R
constexpr int kAddMarkers = 309;    // C1
constexpr int kAddOldEmpty = 320;   // C2, emptying the old text
constexpr int kAddOldText = 330;    // C2 to C4
constexpr int kAddReplace = 370;    // C5
constexpr int kAddMore = 380;       // C6: header, text, prompt
constexpr int kAddMoreKey = 381;    // C6: its KeyPrompt call
constexpr int kAddMoreKeys = 390;   // C7
constexpr int kAddRewrap = 400;     // W
constexpr int kAddFinal = 420;      // A1
constexpr int kAddAnswerPrompt = 425;
constexpr int kAddAnswerTyping = 426;
constexpr int kAddAnswerTests = 427;  // A4, A5
constexpr int kAddAnswerChange = 428;
constexpr int kAddAnswerChangeKey = 429;
constexpr int kAddAnswerChangeKeys = 430;
constexpr int kAddAnswerField = 480;  // A7
constexpr int kAddPointsHeader = 482;
constexpr int kAddPointsValues = 484;
constexpr int kAddPointsPrompt = 490;
constexpr int kAddPointsTyping = 491;
constexpr int kAddPointsChangeKey = 492;
constexpr int kAddPointsTest = 493;
constexpr int kAddPointsRandom = 495;
constexpr int kAddSummary = 500;  // S1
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
constexpr int kRotateCheck = 600;  // steps 1 to 3
constexpr int kRotateSet = 601;    // steps 4 to 7
constexpr int kRotateEnd = 250;    // step 8
// Import
constexpr int kImport = 250;  // steps 1 to 12, checks 1 to 3, closing
constexpr int kImportWrapSetup = 700;
constexpr int kImportWrapCut = 710;
constexpr int kImportRest = 711;  // steps 14 to 17, checks 4 and 5
// Shared prompts
constexpr int kKeyPrompt = 5000;
constexpr int kContinuePrompt = 6000;
constexpr int kContinueKeys = 6010;  // also ClearMessageRows

}  // namespace qk::place
