// Files that the program replaces are written under a temporary name in
// their own folder and put in place only when they are complete, so that a
// failure on the way (a full disk, a read or write error, a medium taken
// out) leaves the earlier file as it was and no half-written one behind.
#pragma once

#include <string>
#include <string_view>

#include "base/short_string.h"

namespace runtime {

// The temporary name under which target is written: in target's folder, so
// that putting it in place is a rename on the same drive.
std::string TemporaryName(std::string_view target);

// Puts the completely written and closed file temporary in place of target
// (replacing an earlier target in one step). IoStatus = the code; on a
// failure the temporary file is removed and target stays as it was.
bool PutInPlace(std::string_view temporary, std::string_view target);

// Removes a temporary file that will not be put in place. The pending I/O
// result and IoStatus are left as they were.
void DiscardTemporary(std::string_view temporary);

// Copies a whole file. The copy goes under a temporary name first and
// replaces target only when all of it was written; false (target untouched,
// no temporary file left) when the source cannot be read, the current drive
// has too little free space, or a write fails. IoStatus holds the code of a
// failed open or rename.
bool CopyWholeFile(const base::ShortString<80>& source, const base::ShortString<80>& target);

// The first half of CopyWholeFile: the whole copy under the temporary name
// (returned in temporary), not yet put in place. For files that belong
// together and are put in place only when all of them were copied.
bool CopyToTemporary(const base::ShortString<80>& source, const base::ShortString<80>& target,
                     std::string& temporary);

}  // namespace runtime
