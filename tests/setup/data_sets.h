// Data for tests that end runs early: sets made from generated journals, the
// files a drive holds, and the names the program writes only for a while.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "formats/backup_set_check.h"
#include "tests/setup/harness.h"
#include "tools/lib/backup_tool.h"

namespace setup_test {

// Every file under a drive's folder (or a folder below it), by its path
// below the drive in upper case ("DIVEVAVOR/ZELM/STAMM.DAT").
std::map<std::string, std::string> FilesOf(const Sandbox& sb, char drive, const char* below = "");

// Names the program writes only for a while, on the given drives: its
// temporaries (*.$$$), the sets in work (TMP) and those moved aside (ALT).
std::vector<std::string> Leftovers(const Sandbox& sb, const std::string& drives);

// The data folder of drive D as its member files by upper-case name,
// temporaries left out.
std::map<std::string, std::string> DataFolder(const Sandbox& sb);

// The member files that restoring a set gives.
std::map<std::string, std::string> Restored(const formats::EncodedSet& set);

// A set of the standard members holding these files (missing ones empty).
formats::EncodedSet SetOfFiles(const std::vector<tools::DataFile>& files);

// A set of the standard members from a generated journal of 60 accounts.
formats::EncodedSet JournalSet(uint32_t seed, int bookings, const char* version = "5.12");

}  // namespace setup_test
