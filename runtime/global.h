// The process-wide state through which all parts of the program hand values
// to each other: result codes, how the last dialog was closed, insertion
// texts for the next catalog text, parameters of the backup window and the
// table viewer, and the in-memory master record.
//
// Every variable starts zero, empty or nil; StartRuntime gives some of them
// their working values. The state lives in two objects so that the runtime's
// reset (runtime/state.h) can put it back to the start values.
#pragma once

#include <array>
#include <cstdint>

#include "base/short_string.h"
#include "formats/backup_set_format.h"
#include "formats/catalog_format.h"
#include "formats/datafiles.h"
#include "formats/installation_layout.h"
#include "formats/row_file_format.h"
#include "platform/typed_file.h"

namespace ui {
class Form;
}

namespace runtime {

class Tinfofrm;
class Tfragefrm;
class Thilfefrm;

// A parameterless procedure; NoRoutine means none and is compared by identity.
using Routine = void (*)();
void NoRoutine();

using base::ShortString;

// One entry of the data-file table, in memory; stored in the 17 bytes of
// formats::DataFileEntryView.
struct DataFileEntry {
  ShortString<formats::kDataFileNameRoom> name;
  uint16_t record_size = 0;
  uint8_t header_record = 0;  // record 0 is a header whose first 14 bytes a backup keeps apart
  uint8_t required = 0;       // the file must exist when a backup is made
};
inline constexpr int kDataFileTableSize = formats::kDataFileTableSize;
inline constexpr size_t kDataFileEntryBytes = formats::DataFileEntryView::kSize;
using DataFileTableType = std::array<DataFileEntry, kDataFileTableSize>;
// The stored form of an entry.
std::array<uint8_t, kDataFileEntryBytes> StoreDataFileEntry(const DataFileEntry& e);

// The table viewer's descriptors and row records (formats/row_file_format.h).
inline constexpr size_t kTableDescriptorSize = formats::kTableDescriptorSize;
inline constexpr size_t kTableRowSize = formats::kRowRecordSize;
inline constexpr int kMaxTables = formats::kTableCount;

// Variables of the shared unit global.
struct GlobalState {
  int32_t IoStatus = 0;
  uint8_t LastKey = 0;
  uint8_t Answer = 0;
  uint16_t HelpNumber = 0;
  uint8_t OperationOk = 0;
  ShortString<2> DataDrive;
  uint8_t DataModified = 0;
  uint8_t BackupPending = 0;
  ShortString<164> DialogTitle;
  ShortString<50> ErrorTextParam;
  ShortString<80> QuestionTextParam;
  ShortString<50> HelpTextParam;
  ShortString<50> InfoTextParam;
  ShortString<50> LabelTextParam;
  uint8_t ReportTextErrors = 0;
  uint8_t BackupNoCancel = 0;
  uint8_t BackupMode = 0;
  uint8_t BackupDrive = 0;
  uint8_t StartedBySetup = 0;
  formats::MasterRecordView MasterRecord;
  platform::TypedFile MasterFile;
  ui::Form* DialogOwner = nullptr;

  // Table viewer.
  uint8_t ViewerSelected = 0;
  uint8_t ViewerSelectMode = 0;
  uint8_t ViewerPrintEnabled = 0;
  uint8_t ViewerGridLines = 0;
  uint8_t ViewerDbButton = 0;
  uint8_t ViewerCorrespondenceDb = 0;
  uint8_t ViewerExtraButton = 0;
  ShortString<20> ViewerExtraCaption;
  uint8_t ViewerKeepTilde = 0;
  Routine ViewerPrintRoutine = nullptr;  // nil until the table builder sets it
  Routine ViewerDbRoutine = nullptr;
  Routine ViewerMailRoutine = nullptr;
  Routine ViewerRowRoutine = nullptr;
  uint8_t ViewerRowAction = 0;
  uint8_t CurrentTable = 0;
  std::array<base::Record<kTableDescriptorSize>, kMaxTables> TableDescriptors{};
  platform::TypedFile TableFile;
  base::Record<kTableRowSize> TableRecord;

  // Installer: earlier installations found by the drive search.
  std::array<ShortString<1>, 10> InstallDrives{};
  uint8_t InstallDriveCount = 0;
  uint8_t ChosenInstallDrive = 0;

  // Closing screen: 1 when the work area is wider than 800 pixels, and
  // whether that has still to be decided (1 = not yet).
  uint8_t LargeScreen = 0;
  uint8_t LargeScreenUndecided = 1;
};

// One entry of the catalog index: a record's text number and its zero-based
// record position in the catalog file.
struct CatalogIndexEntry {
  uint16_t number = 0;
  uint16_t position = 0;
};
// One kind group of the catalog: records before its first record, and its
// number of records.
struct CatalogKindSlot {
  uint16_t start = 0;
  uint16_t count = 0;
};
inline constexpr int kCatalogSlots = 7;

// Variables of the shared unit rout used by its own routines.
struct RoutState {
  Routine ExitRoutine = nullptr;
  Routine AuxRoutine = nullptr;
  uint8_t BusyCursorShown = 0;

  // Text catalog: the open file (it stays open once loaded), the buffer of
  // the record read last, the index in file order (entry k describes the
  // (k+1)-th record) and the kind groups in file order (slot s = kind letter
  // formats::kCatalogKinds[s]). TextFound: the last load or lookup succeeded.
  platform::TypedFile CatalogFile;
  formats::CatalogRecordView CatalogRecord;
  std::array<CatalogIndexEntry, formats::kCatalogMaxRecords> CatalogIndex{};
  std::array<CatalogKindSlot, kCatalogSlots> CatalogKinds{};
  uint8_t TextFound = 0;
  // Set while the report of a missing text is on the screen: the report's
  // own dialog fetches its button captions from the catalog, and when those
  // are missing too they are not reported again (that would never end).
  uint8_t ReportingMissingText = 0;

  // The message dialogs being shown (the variables of the units info, frage
  // and hilfe): the innermost instance while dialogs are nested; nullptr
  // when none is.
  Tinfofrm* infofrm = nullptr;
  Tfragefrm* fragefrm = nullptr;
  Thilfefrm* hilfefrm = nullptr;
};

extern GlobalState G;
extern RoutState R;

// Typed constants (the installation on disk: formats/installation_layout.h).
inline constexpr std::string_view BackupPrefix = formats::kSetPrefix;
inline constexpr std::string_view DataFolder = formats::kDataFolderPrefix;
inline constexpr std::string_view BackupFolderName = formats::kBackupFolder;
inline constexpr std::string_view BackupStateFileName = formats::kBackupStateFile;
inline constexpr std::string_view ProgramName = formats::kProgramName;
inline constexpr std::string_view MasterFileName = formats::kMasterFileName;
inline constexpr uint16_t BackupBlockSize = formats::kBackupBlockSize;
extern const DataFileTableType DataFileTable;

// Sets DataModified and BackupPending.
void MarkDataModified();

}  // namespace runtime
