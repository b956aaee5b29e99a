/*
 * Looks up German words for error codes in a fixed table and builds "Fehler <code>" texts that add
 * those words when the table has them.
 */
#include "runtime/error_words.h"

#include "base/cp1252.h"
#include "platform/errors.h"

namespace runtime {

namespace {

struct Words {
  uint32_t code;
  std::string_view words;
};

// The codes that file operations of this program meet.
constexpr Words kWords[] = {
    {platform::kErrFileNotFound, "Die Datei wurde nicht gefunden"},
    {platform::kErrPathNotFound, "Der Ordner wurde nicht gefunden"},
    {platform::kErrAccessDenied, "Zugriff verweigert"},
    {platform::kErrInvalidDrive, "Das Laufwerk gibt es nicht"},
    {platform::kErrWriteProtect, "Der Datenträger ist schreibgeschützt"_cp},
    {platform::kErrNotReady, "Das Laufwerk ist nicht bereit"},
    {platform::kErrCrc, "Datenfehler auf dem Datenträger"_cp},
    {platform::kErrSharingViolation, "Die Datei wird von einem anderen Programm verwendet"},
    {39, "Der Datenträger ist voll"_cp},  // the disk is full (ERROR_HANDLE_DISK_FULL)
    {platform::kIoReadPastEnd, "Die Datei endet vorzeitig"},
    {platform::kIoDiskWriteError, "Fehler beim Schreiben auf den Datenträger"_cp},
    {platform::kErrDiskFull, "Der Datenträger ist voll"_cp},
    {1117, "Ein-/Ausgabefehler des Geräts"_cp},
};

}  // namespace

// Linear scan in table order; the first entry with a matching code wins. Two entries, code 39 and
// kErrDiskFull, give the same words.
std::string_view ErrorWords(uint32_t code) {
  for (const Words& w : kWords)
    if (w.code == code) return w.words;
  // ErrorText takes this empty view to mean that no words are known.
  return {};
}

std::string ErrorText(uint32_t code) {
  // A code without an entry, such as 4711, leaves this as the whole text.
  std::string text = "Fehler " + std::to_string(code);
  const std::string_view words = ErrorWords(code);
  if (!words.empty()) {
    text += ": ";
    text += words;
  }
  return text;
}

}  // namespace runtime
