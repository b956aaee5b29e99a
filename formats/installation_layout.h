// The installation on disk, the one place where its names are written:
//
//   X:\DIVEVAVOR              the program folder on the drive of the installation
//       ZELM\                 the club's data files (STAMM.DAT marks them as valid)
//       TDB\text.txt          the text catalog
//       EXPORT\ BILDER\ SPOOL\  further folders of the program
//       ss.dat                the backup state that numbers the sets
//       bbb1 .. bbb100        row files of the table viewer's open tables
//       ddd                   a work file the program end removes
//       *.pdf                 the documents of the medium
//   Y:\ZEROV-IZIRIDIV         backup sets on a backup drive: URT00012.001 (archive)
//                             and URT00012.W01 (set header), TMP/ALT while a set
//                             is written or replaced
//
// Paths without a drive are root-relative on the current drive, the drive of
// the installation once the program runs there. The data versions are those
// of the data's master record: the conversion refuses data older than the
// oldest version it knows, recomputes the balances of data older than the
// version that keeps them, and brings all data to the current version.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/cp1252.h"

namespace formats {

namespace layout_detail {

// The parts joined at compile time into one statically stored text, so that
// a folder is spelled once and the paths below it are built from it.
template <const std::string_view&... Parts>
struct Joined {
  static constexpr size_t kSize = (Parts.size() + ...);
  static constexpr std::array<char, kSize + 1> kChars = [] {
    std::array<char, kSize + 1> out{};
    size_t at = 0;
    for (std::string_view part : {Parts...})
      for (char c : part) out[at++] = c;
    return out;
  }();
  static constexpr std::string_view kValue{kChars.data(), kSize};
};
template <const std::string_view&... Parts>
inline constexpr std::string_view kJoin = Joined<Parts...>::kValue;

inline constexpr std::string_view kSeparator = "\\";
inline constexpr std::string_view kDataFolderName = "ZELM";
inline constexpr std::string_view kCatalogFolderName = "TDB";
inline constexpr std::string_view kCatalogFileName = "text.txt";
inline constexpr std::string_view kExportFolderName = "EXPORT";
inline constexpr std::string_view kPictureFolderName = "BILDER";
inline constexpr std::string_view kSpoolFolderName = "SPOOL";
inline constexpr std::string_view kBackupStateFileName = "ss.dat";
inline constexpr std::string_view kRowFileStem = "bbb";
inline constexpr std::string_view kWorkFileName = "ddd";

}  // namespace layout_detail

// ---- The program folder ----------------------------------------------------

inline constexpr std::string_view kProgramName = "QUARTOL";
// The folder name as a directory search returns it, and as a path.
inline constexpr std::string_view kProgramFolderName = "DIVEVAVOR";
inline constexpr std::string_view kProgramFolder =
    layout_detail::kJoin<layout_detail::kSeparator, kProgramFolderName>;

// The club's data folder, without and with its closing backslash.
inline constexpr std::string_view kDataFolder =
    layout_detail::kJoin<kProgramFolder, layout_detail::kSeparator, layout_detail::kDataFolderName>;
inline constexpr std::string_view kDataFolderPrefix =
    layout_detail::kJoin<kDataFolder, layout_detail::kSeparator>;
// The name of the data folder below the program folder ("ZELM").
inline constexpr std::string_view kDataFolderName = layout_detail::kDataFolderName;

inline constexpr std::string_view kCatalogFolder =
    layout_detail::kJoin<kProgramFolder, layout_detail::kSeparator,
                         layout_detail::kCatalogFolderName>;
inline constexpr std::string_view kCatalogFile =
    layout_detail::kJoin<kCatalogFolder, layout_detail::kSeparator,
                         layout_detail::kCatalogFileName>;

// The folders an installation creates, parents first.
inline constexpr std::array<std::string_view, 6> kInstallationFolders = {
    kProgramFolder,
    kDataFolder,
    kCatalogFolder,
    layout_detail::kJoin<kProgramFolder, layout_detail::kSeparator,
                         layout_detail::kExportFolderName>,
    layout_detail::kJoin<kProgramFolder, layout_detail::kSeparator,
                         layout_detail::kPictureFolderName>,
    layout_detail::kJoin<kProgramFolder, layout_detail::kSeparator,
                         layout_detail::kSpoolFolderName>,
};

// The backup state beside the program (formats/backup_set_format.h).
inline constexpr std::string_view kBackupStateFile =
    layout_detail::kJoin<kProgramFolder, layout_detail::kSeparator,
                         layout_detail::kBackupStateFileName>;

// A work file of the program in the program folder, removed at the program end.
inline constexpr std::string_view kWorkFile =
    layout_detail::kJoin<kProgramFolder, layout_detail::kSeparator, layout_detail::kWorkFileName>;

// The row files of the table viewer (formats/row_file_format.h): the prefix
// followed by the table number.
inline constexpr std::string_view kRowFilePrefix =
    layout_detail::kJoin<kProgramFolder, layout_detail::kSeparator, layout_detail::kRowFileStem>;

// The row file of table n (1..100): "\DIVEVAVOR\bbb" + n.
inline std::string RowFilePath(int table) {
  return std::string(kRowFilePrefix) + std::to_string(table);
}

// The documents the medium brings, copied into the program folder.
inline std::array<std::string, 4> DocumentNames() {
  const std::string program(kProgramName);
  return {
      program + "-Handbuch.pdf",
      "Informationen zu " + program + "-Demo.pdf",
      std::string("Ratgeber für Vereinsbuchführung.pdf"_cp),
      "Struktur des Kontenrahmens.pdf",
  };
}

// A document (or other file) directly in the program folder.
inline std::string ProgramFilePath(std::string_view name) {
  return std::string(kProgramFolder) + "\\" + std::string(name);
}

// ---- The data files --------------------------------------------------------

// The names of the data files in the data folder. The master data file marks
// the data as valid: it is removed first and put in place last.
inline constexpr std::string_view kMasterFileName = "STAMM.DAT";
inline constexpr std::string_view kPpFileName = "PP.DAT";
inline constexpr std::string_view kFrameFileName = "RAHMEN.DAT";
inline constexpr std::string_view kAccountFileName = "KASSE.DAT";
inline constexpr std::string_view kIncomeFileName = "EIN.DAT";
inline constexpr std::string_view kExpenseFileName = "AUS.DAT";
inline constexpr std::string_view kJournalFileName = "ZELMDB.DAT";
inline constexpr std::string_view kDateIndexFileName = "ZELMDB.IX1";
inline constexpr std::string_view kSecondIndexFileName = "ZELMDB.IX2";
inline constexpr std::string_view kThirdIndexFileName = "ZELMDB.IX3";
inline constexpr std::string_view kErrorTextFileName = "ERRTEXT.DAT";

// A data file by name: "\DIVEVAVOR\ZELM\" + name.
inline std::string DataFilePath(std::string_view name) {
  return std::string(kDataFolderPrefix) + std::string(name);
}

// ---- The backup folder and its set files -----------------------------------

// The folder of the backup sets on a backup drive, as a path from the root
// and as the name a directory search returns.
inline constexpr std::string_view kBackupFolderName = "ZEROV-IZIRIDIV";
inline constexpr std::string_view kBackupFolder =
    layout_detail::kJoin<layout_detail::kSeparator, kBackupFolderName>;

// Set n (0..9999) is called "URT" + n with zeros inserted after the prefix up
// to eight characters (set 12: URT00012); its archive ends in .001, its set
// header in .W01.
inline constexpr std::string_view kSetPrefix = "URT";
inline constexpr size_t kSetNameLength = 8;
inline constexpr int kMaxSetNumber = 9999;
inline constexpr std::string_view kArchiveExtension = ".001";
inline constexpr std::string_view kSetHeaderExtension = ".W01";
// A set in work is written as TMP + number under these names and renamed to
// the set's names only when both files are complete; a set scan, which lists
// names beginning with the prefix, never sees it.
inline constexpr std::string_view kTemporarySetPrefix = "TMP";
// An older set of the same number is kept under ALT + number until the new
// set has taken its names and the state counts it. The next backup clears
// what an interrupted run left under either prefix.
inline constexpr std::string_view kReplacedSetPrefix = "ALT";

// The eight-character name of set number (0..9999) with the given prefix:
// the number's decimal text with zeros inserted after the prefix.
inline std::string SetNameWithPrefix(std::string_view prefix, int number) {
  std::string digits = std::to_string(number);
  std::string name(prefix);
  // At least one zero goes in, as the name has room for four digits only.
  do {
    name += '0';
  } while (name.size() + digits.size() < kSetNameLength);
  return name + digits;
}
inline std::string SetName(int number) {
  return SetNameWithPrefix(kSetPrefix, number);
}
inline std::string TemporarySetName(int number) {
  return SetNameWithPrefix(kTemporarySetPrefix, number);
}
inline std::string ReplacedSetName(int number) {
  return SetNameWithPrefix(kReplacedSetPrefix, number);
}

// The backup folder on a drive: "D:\ZEROV-IZIRIDIV".
inline std::string BackupFolderOn(char drive) {
  return std::string(1, drive) + ":" + std::string(kBackupFolder);
}
// A file in the backup folder of a drive: "D:\ZEROV-IZIRIDIV\" + name.
inline std::string BackupFilePath(char drive, std::string_view file_name) {
  return BackupFolderOn(drive) + "\\" + std::string(file_name);
}
// A set file by drive, set name and extension: "D:\ZEROV-IZIRIDIV\URT00012.001".
inline std::string SetFilePath(char drive, std::string_view set_name, std::string_view extension) {
  return BackupFilePath(drive, std::string(set_name) + std::string(extension));
}
// A set file by drive, set number and extension.
inline std::string SetFilePath(char drive, int number, std::string_view extension) {
  return SetFilePath(drive, SetName(number), extension);
}

// ---- Free space and data versions ------------------------------------------

// The free bytes an installation drive needs, and a new backup set beyond its
// headers.
inline constexpr uint64_t kMinimumFreeBytes = 15'000'000;

// Data older than this are not converted (an update is missing).
inline constexpr std::string_view kOldestConvertibleDataVersion = "5.0";
// Data older than this get their balances recomputed from the journal.
inline constexpr std::string_view kBalancesKeptFromDataVersion = "5.1";
// The version this program brings data to.
inline constexpr std::string_view kCurrentDataVersion = "5.12";

}  // namespace formats
