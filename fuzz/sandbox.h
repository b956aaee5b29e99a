// Shared pieces of the fuzz targets: splitting one input into several files,
// and a sandbox of drive folders on the POSIX backend in which a target runs
// the program's own code under the headless toolkit, with every layer reset
// before and after each input.
//
// Input layout of a target that needs several files: each file but the last
// is a 4-byte little-endian length followed by that many bytes (a length
// beyond the input takes what is left); the last file is the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings.h"
#include "ui/automation/script.h"

namespace fuzz {

namespace fs = std::filesystem;

// Splits data into count files as described above; missing files are empty.
std::vector<std::string> SplitInput(const uint8_t* data, size_t size, size_t count);

// The input as one string, or nothing when it is longer than limit (the
// targets keep each run short).
bool TakeInput(const uint8_t* data, size_t size, size_t limit, std::string& out);

// What a headless run left behind.
struct Outcome {
  bool exited = false;  // the program ended the process
  uint32_t exit_code = 0;
  size_t transcript_lines = 0;
  std::string transcript;      // the JSON lines a person's view was recorded in
  std::string failure;         // the script's or console's failure, "" when none
  size_t remaining_steps = 0;  // script steps never used
  bool Saw(std::string_view utf8) const { return transcript.find(utf8) != std::string::npos; }
};

// Drive folders under one temporary root of this process, made empty for
// every input. After each input the root must hold nothing but the drive
// folders and the mutex folder: anything else was written outside the drives
// and stops the target.
class Sandbox {
 public:
  // The drives given are mapped; the program starts in start_dir.
  Sandbox(std::initializer_list<char> drives, std::string start_dir);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  fs::path Drive(char letter) const;
  fs::path Root() const { return root_; }
  // A host file below a drive root ("/" separated, UTF-8), folders made.
  void WriteFile(char drive, std::string_view relative, std::string_view bytes) const;
  std::string ReadFile(char drive, std::string_view relative) const;

  // Empties the drives, installs the backend, resets every layer and the
  // toolkit, and intercepts the process exit.
  void Begin();
  // Resets every layer and the toolkit, removes the backend and checks that
  // nothing was written outside the drive folders.
  void End();

  // Runs fn under the headless toolkit: with a person at the console who
  // types each line of answers (an empty line is Enter), or with script.
  // With QUARTOL_FUZZ_TRANSCRIPT=1 the transcript goes to standard error.
  Outcome RunAnswering(std::string_view answers, const std::function<void()>& fn) const;
  Outcome RunScripted(const ui::automation::Script& script, const std::function<void()>& fn) const;

 private:
  void CheckNothingOutside() const;
  fs::path root_;
  std::vector<char> letters_;
  std::string start_dir_;
};

// A whole program run: the installation from the medium (setup::RunProgram).
void RunInstallation();

// The usual installation medium: a program package with the German catalog
// and two program files, and backup set 0, written to the medium folder.
void WriteStandardMedium(const Sandbox& sandbox, char medium);

// Writes the German catalog to drive:\DIVEVAVOR\TDB\text.txt and loads it
// as the start-up routine does.
void LoadGermanCatalog(const Sandbox& sandbox, char drive);

// The settings as the program reads them from an environment holding these
// variables; a refusal must be one line.
platform::ParsedSettings ReadSettings(const std::map<std::string, std::string>& environment);

// The regular files below a drive (paths relative to its root, "/"
// separated) with their bytes.
std::map<std::string, std::string> FilesOf(const Sandbox& sandbox, char drive);

// Aborts the process with a message: a fuzz finding.
[[noreturn]] void Finding(const std::string& what);

}  // namespace fuzz
