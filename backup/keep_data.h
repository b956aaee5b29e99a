// Keeping the club's data before a run replaces them: the data files of the
// data folder become a backup set on the drive of the data, written as a
// backup writes a set, so that the list of sets offers it to a restore and
// quartol-backup extract reads it. A person who answered a question wrongly,
// or chose the wrong set, can so go back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace backup {

// The files of the data-file table that the data folder of the current drive
// holds, found by one search of the folder.
struct DataFilesFound {
  uint32_t code = 0;               // the search failed with this code (never 2, 3 or 18)
  std::vector<std::string> names;  // names of the table, in table order
};
[[nodiscard]] DataFilesFound FindDataFiles();

// A file a run replaces that is no file of the data-file table (a member
// of a set from elsewhere), with the record size the run gives it.
struct OtherDataFile {
  std::string name;  // inside the data folder
  uint16_t record_size = 0;
};

// What keeping the data came to.
struct KeepResult {
  enum class Kind {
    kNothingToKeep,  // the data folder holds none of the files
    kKept,           // the set holds them
    kFailed,         // nothing kept; nothing may be replaced
  };
  Kind kind = Kind::kNothingToKeep;
  char drive = 0;                 // the drive of the data and of the set
  int32_t number = 0;             // the set written, or the one that was to be written
  uint32_t code = 0;              // the I/O result of the failure
  std::string file;               // the data file whose reading failed, if it was one
  std::vector<std::string> kept;  // the files the set holds, in its order
};

// Keeps every file of the data-file table that the data folder holds, and
// every one of others that is there, as one set in the backup folder of the
// current drive, under the next number no set there has yet. Each file is
// kept whole: its records as they are, record 0 of the journal files
// included (a file's last bytes that make no whole record are not kept). A
// missing STAMM.DAT beside other files is kept as an empty one, so that a
// restore of the set gives the data back marked as not valid, as they were.
[[nodiscard]] KeepResult KeepDataFiles(const std::vector<OtherDataFile>& others);

// KeepDataFiles with what the log and the person learn of it. before names
// the replacing step for the log ("dem Einlesen einer Datensicherung"). The
// log says where the kept set lies; when keeping fails, information text
// 9406 names the set that was not completed and the log the code. True when
// the step may replace the data: they are kept, or there are none.
[[nodiscard]] bool KeepBeforeReplacing(std::string_view before,
                                       const std::vector<OtherDataFile>& others = {});

}  // namespace backup
