// The numbers of the catalog texts that the program asks for, by name.
//
// One list, QUARTOL_CATALOG_TEXTS, gives each text its kind, number, name, whether the
// caller fills the insertion (so the text wants a "$$$") and what it is used for. From it
// come the named numbers the program uses (texts::kInfoInstallationFinished, ...) and the
// list of required texts that the catalog compiler checks a catalog against, so code and
// catalog check cannot drift apart.
//
// Kinds: E error, F question, I information, T label or caption, U window title. Help pages
// (kind H, ten lines each) are listed in QUARTOL_HELP_PAGES.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// X(kind letter, kind word, name, number, insertion, use)
#define QUARTOL_CATALOG_TEXTS(X)                                                                   \
  X('E', Error, BackupSpace, 9403, false, "error: too little free space on the backup medium")     \
  X('E', Error, BackupFileMissing, 9404, true,                                                     \
    "error: a required data file is missing for the backup (file name)")                           \
  X('E', Error, DriveLetter, 9406, false, "error: the drive entered is not a letter A to Z")       \
  X('E', Error, InternalStop, 9602, false, "first part of the internal-error stop message")        \
  X('E', Error, IoStop, 9603, false, "first part of the fatal I/O stop message")                   \
  X('E', Error, FileStop, 9604, false, "first part of the fatal file-error stop message")          \
  X('F', Question, OtherDrive, 9910, false, "question: choose another drive?")                     \
  X('F', Question, MasterFileDamaged, 9911, false,                                                 \
    "question: the master data file is damaged; read back a backup set?")                          \
  X('I', Info, InstallationFinished, 32, false, "installation finished")                           \
  X('I', Info, BackupDriveNotReady, 9403, true, "backup drive not ready (drive letter)")           \
  X('I', Info, BackupWriteProtected, 9404, false, "backup medium write-protected")                 \
  X('I', Info, BackupMediumUnusable, 9405, false, "backup medium not usable")                      \
  X('I', Info, BackupNotCompleted, 9406, true,                                                     \
    "backup not completed (set number, drive and folder)")                                         \
  X('I', Info, BackupStateMissing, 9407, true,                                                     \
    "backup-state file missing or unreadable (drive letter)")                                      \
  X('I', Info, RestoreCancelled, 9408, false, "restore cancelled")                                 \
  X('I', Info, RestoreFailed, 9409, false, "restore failed")                                       \
  X('I', Info, BackupWritten, 9410, true, "backup written (set number, drive and folder)")         \
  X('I', Info, MediumProblem, 9414, true, "medium problem before a new backup set (drive letter)") \
  X('I', Info, RestoreFinished, 9415, true, "restore finished (set number and drive)")             \
  X('I', Info, BackupSetDamaged, 9416, true,                                                       \
    "backup set damaged or incomplete, not restored (set name and drive)")                         \
  X('I', Info, StartupFreeSpace, 9601, true, "too little free disk space at start-up (megabytes)") \
  X('I', Info, NoBackupSet, 9910, true, "no backup set on the drive (drive letter)")               \
  X('I', Info, ProgramEnd, 9913, false, "message of the program end routine")                      \
  X('T', Label, JournalFile, 55, false, "name of the journal file")                                \
  X('T', Label, PrintButton, 9510, false, "print button of the table viewer")                      \
  X('T', Label, BackupWindowFirst, 9601, false, "first label of the backup window")                \
  X('T', Label, ErrorCaption, 9602, false, "caption of the error dialog")                          \
  X('T', Label, CancelButton, 9603, false, "cancel buttons")                                       \
  X('T', Label, CloseButton, 9604, false, "close buttons")                                         \
  X('T', Label, QuestionCaption, 9605, false, "caption of the question dialog")                    \
  X('T', Label, YesButton, 9606, false, "yes button")                                              \
  X('T', Label, NoButton, 9607, false, "no button")                                                \
  X('T', Label, HelpButton, 9608, false, "help buttons and help dialog")                           \
  X('T', Label, InfoCaption, 9609, false, "caption of the information dialog")                     \
  X('T', Label, ClosingScreen, 9610, false, "label of the closing screen")                         \
  X('T', Label, BackupSetRow, 9802, false, "rows of the backup-set list (at most 5 characters)")   \
  X('T', Label, BackupWarningFirst, 9901, false, "warning of the backup window, first part")       \
  X('T', Label, BackupWarningSecond, 9904, false, "warning of the backup window, second part")     \
  X('T', Label, BackupDriveLabel, 9907, false, "label of the backup drive dialog")                 \
  X('T', Label, IoStopCaption, 9929, false, "caption of the fatal I/O stop message")               \
  X('T', Label, FileStopCaption, 9930, false, "caption of the fatal file-error stop message")      \
  X('U', Title, RestoreWindow, 2300, false, "title of the backup window for the restore")          \
  X('U', Title, BackupWindow, 2301, false, "title of the backup window for a backup")

// X(name, page, use)
#define QUARTOL_HELP_PAGES(X)                                           \
  X(RestoreFailed, 942, "line of help page 942: restore failed")        \
  X(ChooseRow, 962, "line of help page 962: choosing a row in a table") \
  X(General, 965, "line of help page 965: general help")

namespace texts {

#define QUARTOL_TEXT_NUMBER(letter, word, name, number, insertion, use) \
  inline constexpr uint16_t k##word##name = number;
QUARTOL_CATALOG_TEXTS(QUARTOL_TEXT_NUMBER)
#undef QUARTOL_TEXT_NUMBER

#define QUARTOL_HELP_NUMBER(name, page, use) inline constexpr uint16_t kHelp##name = page;
QUARTOL_HELP_PAGES(QUARTOL_HELP_NUMBER)
#undef QUARTOL_HELP_NUMBER

// Lines per help page: page p has the kind "H" texts 10p .. 10p + 9.
inline constexpr uint16_t kHelpLines = 10;

// A catalog text the program asks for.
struct RequiredText {
  char kind;
  uint16_t number;
  bool insertion;  // the caller fills the insertion, so the text wants a "$$$"
  std::string_view use;
};

#define QUARTOL_REQUIRED_TEXT(letter, word, name, number, insertion, use) \
  RequiredText{letter, number, insertion, use},
#define QUARTOL_REQUIRED_PAGE(name, page, use) RequiredText{'H', page, false, use},
// The texts (help pages by their page number, kind 'H').
inline constexpr RequiredText kRequiredTexts[] = {QUARTOL_CATALOG_TEXTS(QUARTOL_REQUIRED_TEXT)};
inline constexpr RequiredText kRequiredHelpPages[] = {QUARTOL_HELP_PAGES(QUARTOL_REQUIRED_PAGE)};
#undef QUARTOL_REQUIRED_TEXT
#undef QUARTOL_REQUIRED_PAGE

}  // namespace texts
