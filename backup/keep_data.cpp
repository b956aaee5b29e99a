/*
 * Finds which files of the data-file table the data folder holds, and copies them into one backup
 * set before a step replaces them, together with any extra files the caller names. A single
 * directory search supplies the name list, and each table entry and each extra file is matched
 * against it without regard to case. KeepBeforeReplacing wraps KeepDataFiles: it logs the outcome,
 * shows an info text on failure and returns whether replacing may go ahead.
 */
#include "backup/keep_data.h"

#include <cctype>

#include "backup/datensicher.h"
#include "base/cp1252.h"
#include "formats/datafiles.h"
#include "formats/installation_layout.h"
#include "formats/text_numbers.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "runtime/setup_log.h"

namespace backup {

using runtime::G;

namespace {

// The plain files of the data folder, as the search returns their names.
// code: the search's failure; a folder that is not there holds none.
std::vector<std::string> FilesOfDataFolder(uint32_t& code) {
  std::vector<std::string> names;
  platform::SearchRec rec;
  uint32_t result =
      platform::FindFirst(std::string(runtime::DataFolder) + "*.*", platform::kAttrAnyFile, rec);
  while (result == 0) {
    if ((rec.attr & platform::kAttrDirectory) == 0) names.push_back(rec.name);
    result = platform::FindNext(rec);
  }
  platform::FindClose(rec);
  platform::DiscardIoResult();
  // A missing folder or a search that runs out counts as no files rather than a failure. For
  // example, FindFirst returning kErrPathNotFound yields code 0 and an empty list.
  code = result == platform::kErrNoMoreFiles || result == platform::kErrFileNotFound ||
                 result == platform::kErrPathNotFound
             ? 0
             : result;
  return names;
}

bool Holds(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names)
    if (base::EqualsNoCase(n, name)) return true;
  return false;
}

char CurrentDrive() {
  const std::string dir = platform::GetCurrentDirectory();
  // An empty current directory falls back to drive C. Otherwise the first character is
  // upper-cased, so "d:\x" gives 'D'.
  return dir.empty() ? 'C' : static_cast<char>(std::toupper(static_cast<unsigned char>(dir[0])));
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

DataFilesFound FindDataFiles() {
  DataFilesFound found;
  const std::vector<std::string> files = FilesOfDataFolder(found.code);
  for (const runtime::DataFileEntry& e : runtime::DataFileTable)
    if (!e.name.empty() && Holds(files, e.name.view())) found.names.emplace_back(e.name.view());
  return found;
}

KeepResult KeepDataFiles(const std::vector<OtherDataFile>& others) {
  KeepResult out;
  out.drive = CurrentDrive();
  uint32_t code = 0;
  const std::vector<std::string> files = FilesOfDataFolder(code);
  // A failed search returns before anything is written, so KeepBeforeReplacing reports failure and
  // nothing is replaced.
  if (code != 0) {
    out.kind = KeepResult::Kind::kFailed;
    out.code = code;
    return out;
  }
  std::vector<QuietMember> members;
  bool any = false;
  for (const runtime::DataFileEntry& e : runtime::DataFileTable) {
    if (e.name.empty()) continue;
    QuietMember m{e, Holds(files, e.name.view())};
    // Record 0 of a journal file is kept whole, not only the part a backup
    // takes: the set is to give back the files as they are.
    m.entry.header_record = 0;
    // any stays false when no table file is present, so a missing STAMM.DAT on its own never
    // produces a set.
    any = any || m.present;
    // STAMM.DAT always: a restore takes no set without it.
    if (m.present || e.name.view() == runtime::MasterFileName) members.push_back(m);
  }
  for (const OtherDataFile& o : others) {
    if (!Holds(files, o.name)) continue;
    bool listed = false;
    // Skips extras already taken from the table, so a file that is both a table file and an extra
    // is kept only once.
    for (const QuietMember& m : members)
      listed = listed || base::EqualsNoCase(m.entry.name.view(), o.name);
    if (listed) continue;
    // A name the set cannot hold whole cannot be kept, and what cannot be
    // kept is not replaced.
    if (o.name.size() > formats::kDataFileNameRoom || o.record_size == 0) {
      out.kind = KeepResult::Kind::kFailed;
      out.code = platform::kErrFileNotFound;
      out.file = o.name;
      return out;
    }
    QuietMember m;
    m.entry.name = o.name;
    m.entry.record_size = o.record_size;
    members.push_back(m);
    any = true;
  }
  // Nothing present: kind stays kNothingToKeep, with the drive set and number still 0.
  if (!any) return out;
  const QuietSetResult written = WriteSetWithoutDialogs(out.drive, members);
  out.number = written.number;
  out.code = written.code;
  out.file = written.file;
  out.kind = written.written ? KeepResult::Kind::kKept : KeepResult::Kind::kFailed;
  for (const QuietMember& m : members)
    out.kept.push_back(std::string(m.entry.name.view()) + (m.present ? "" : " (fehlt)"));
  return out;
}

bool KeepBeforeReplacing(std::string_view before, const std::vector<OtherDataFile>& others) {
  const KeepResult kept = KeepDataFiles(others);
  // where is built before the switch because both the success log and the failure info text use
  // it. For set 12 on drive D it begins "12 auf Laufwerk D im Ordner".
  const std::string where = std::string(runtime::NumToStr(kept.number, 0).view()) +
                            " auf Laufwerk " + std::string(1, kept.drive) + " im Ordner " +
                            std::string(formats::kBackupFolderName);
  switch (kept.kind) {
    case KeepResult::Kind::kNothingToKeep:
      return true;
    case KeepResult::Kind::kKept:
      runtime::Log("Daten vor " + std::string(before) + " gesichert: Nr. " + where + " (" +
                   Joined(kept.kept) + ")");
      return true;
    case KeepResult::Kind::kFailed:
      break;
  }
  runtime::Log("Daten vor " + std::string(before) + " nicht gesichert, Code " +
               std::to_string(kept.code) + (kept.file.empty() ? "" : " (" + kept.file + ")") +
               std::string(": nichts ersetzt"));
  // When the folder search itself failed, no set was started and the number named here stays 0.
  G.InfoTextParam = where;
  runtime::ShowInfo(texts::kInfoBackupNotCompleted, 0, 0);
  return false;
}

}  // namespace backup
