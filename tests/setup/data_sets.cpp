/*
 * Builds the inputs and expected results for the setup tests. FilesOf walks one folder of a
 * sandbox drive into a map from upper-case path to content, which Leftovers and DataFolder then
 * filter. Restored checks an encoded set and decodes each member, while SetOfFiles and JournalSet
 * encode sets whose members follow kStandardBackupMembers and take their content by file name.
 */
#include "tests/setup/data_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "tools/lib/journal_gen.h"

namespace setup_test {

namespace fs = std::filesystem;

// Every file under a drive's folder, by its path below the drive in upper
// case ("DIVEVAVOR/ZELM/STAMM.DAT").
std::map<std::string, std::string> FilesOf(const Sandbox& sb, char drive, const char* below) {
  std::map<std::string, std::string> files;
  const fs::path root = sb.Drive(drive) / below;
  // A folder that was never written gives an empty map, not an error.
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), sb.Drive(drive)).generic_string();
    std::transform(rel.begin(), rel.end(), rel.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The key is upper case, but the read uses the path as found, so it names the file that
    // actually exists.
    files[rel] = *sb.ReadFile(drive, fs::relative(e.path(), sb.Drive(drive)).generic_string());
  }
  return files;
}

// Names the program writes only for a while: its temporaries, the sets in
// work and those moved aside.
std::vector<std::string> Leftovers(const Sandbox& sb, const std::string& drives) {
  std::vector<std::string> found;
  for (char d : drives) {
    for (const auto& [path, bytes] : FilesOf(sb, d)) {
      // A top-level file has no slash; rfind then gives npos, and npos + 1 wraps to 0, so the
      // whole path is the name.
      const std::string name = path.substr(path.rfind('/') + 1);
      // Keys are already upper case, so these upper-case patterns match whatever case the program
      // wrote.
      if (name.ends_with("$$$") || name.starts_with("TMP0") || name.starts_with("ALT0"))
        found.push_back(std::string(1, d) + ":" + path);
    }
  }
  return found;
}

// The data folder of drive D as its member files.
std::map<std::string, std::string> DataFolder(const Sandbox& sb) {
  std::map<std::string, std::string> files;
  for (const auto& [path, bytes] : FilesOf(sb, 'D', "DIVEVAVOR/ZELM"))
    if (!path.ends_with(".$$$")) files[path.substr(path.rfind('/') + 1)] = bytes;
  return files;
}

// The member files that restoring a set gives.
std::map<std::string, std::string> Restored(const formats::EncodedSet& set) {
  std::map<std::string, std::string> files;
  const formats::SetCheck check = formats::CheckBackupSet(set.header, set.archive);
  // EXPECT rather than ASSERT: a failed check marks the test but still returns the listed members.
  EXPECT_TRUE(check.ok());
  for (const formats::SetMemberSummary& m : check.members)
    files[m.path.substr(m.path.rfind('\\') + 1)] = formats::DecodeMember(set.archive, m);
  return files;
}

// A set of the standard members from a generated journal.
formats::EncodedSet SetOfFiles(const std::vector<tools::DataFile>& files) {
  std::vector<formats::SetMemberInput> members;
  for (const formats::BackupMemberLayout& m : formats::kStandardBackupMembers) {
    formats::SetMemberInput in{std::string(formats::kMemberFolder) + std::string(m.name),
                               m.record_size, m.header_record, ""};
    // Files whose names match no member are ignored; with duplicate names, the last one wins.
    for (const tools::DataFile& f : files)
      if (f.name == m.name) in.content = f.content;
    members.push_back(std::move(in));
  }
  return formats::EncodeSet(members, 0);
}

formats::EncodedSet JournalSet(uint32_t seed, int bookings, const char* version) {
  tools::JournalPlan plan = tools::RandomJournal(seed, 60, bookings);
  plan.version = version;
  const tools::DataFolderFiles f = tools::BuildDataFolder(plan);
  // The pointers are into f, which outlives the map within this function.
  const std::map<std::string, const std::string*> content = {
      {"STAMM.DAT", &f.stamm},   {"KASSE.DAT", &f.kasse}, {"RAHMEN.DAT", &f.rahmen},
      {"ZELMDB.DAT", &f.zelmdb}, {"ZELMDB.IX1", &f.ix1},  {"ZELMDB.IX2", &f.ix2},
      {"ZELMDB.IX3", &f.ix3}};
  std::vector<formats::SetMemberInput> members;
  for (const formats::BackupMemberLayout& m : formats::kStandardBackupMembers) {
    formats::SetMemberInput in{std::string(formats::kMemberFolder) + std::string(m.name),
                               m.record_size, m.header_record, ""};
    if (auto it = content.find(std::string(m.name)); it != content.end()) in.content = *it->second;
    members.push_back(std::move(in));
  }
  return formats::EncodeSet(members, 0);
}

}  // namespace setup_test
