// Files that the program replaces are written under a temporary name in
// their own folder, written through to the disk and put in place only when
// they are complete, so that a failure on the way (a full disk, a read or
// write error, a medium taken out) or the end of the process at any moment
// (killed, power cut) leaves the earlier file as it was and no half-written
// one behind.
#pragma once

#include <string>
#include <string_view>

#include "base/short_string.h"
#include "platform/typed_file.h"

namespace runtime {

// The temporary name under which target is written: in target's folder, so
// that putting it in place is a rename on the same drive.
std::string TemporaryName(std::string_view target);

// Ends the writing of a temporary file: writes what was written through to
// the disk and closes the file, so that the file that later takes the
// target's name holds all its bytes even if the power goes right after the
// rename. False when the flush or the close failed (IoStatus = the first
// failing code); the file is closed either way and the pending I/O result
// is cleared.
bool FinishTemporary(platform::TypedFile& file);

// Puts the completely written, flushed and closed file temporary in place of
// target (replacing an earlier target in one step). IoStatus = the code; on a
// failure the temporary file is removed and target stays as it was.
bool PutInPlace(std::string_view temporary, std::string_view target);

// Removes a temporary file that will not be put in place. The pending I/O
// result and IoStatus are left as they were.
void DiscardTemporary(std::string_view temporary);

// Copies a whole file. The copy goes under a temporary name first and
// replaces target only when all of it was written; false (target untouched,
// no temporary file left) when the source cannot be read, the current drive
// has too little free space, or a write fails. IoStatus holds the code of a
// failed open, flush, close or rename.
bool CopyWholeFile(const base::ShortString<80>& source, const base::ShortString<80>& target);

// The first half of CopyWholeFile: the whole copy under the temporary name
// (returned in temporary), not yet put in place. For files that belong
// together and are put in place only when all of them were copied.
bool CopyToTemporary(const base::ShortString<80>& source, const base::ShortString<80>& target,
                     std::string& temporary);

}  // namespace runtime
