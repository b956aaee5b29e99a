// The shared routines of the unit rout: number texts and blanks, the busy
// cursor, a wait that keeps the windows responsive, the attention signals
// (with a driver for the PC speaker where there is no Beep service), the
// text catalog, the message dialogs with their stop routines, and the
// start-up routine of the runtime.
//
// Results pass through the shared state of global.h (IoStatus, LastKey,
// Answer, HelpNumber, OperationOk, TextFound, ...) as everywhere in the
// program; the routines take only what their callers hand them directly.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>

#include "base/short_string.h"
#include "platform/typed_file.h"
#include "runtime/global.h"

namespace runtime {

// ---- Small services ---------------------------------------------------------

// IoStatus := the pending I/O result of the last file operation (reading it
// clears it); returns the code.
int32_t StoreIoResult();
// Closes the file and drops the close's result, for a file whose close
// cannot change the outcome (read only, or already given up).
void CloseQuietly(platform::TypedFile& file);

// A set of byte values (the language's "set of char").
using CharSet = std::bitset<256>;
// The set of all byte values from first to last.
CharSet CharRange(uint8_t first, uint8_t last);

// The decimal text of value, right-aligned in a field of width characters
// (0 = no field; a longer number is not cut); at most the first 20
// characters are kept.
ShortString<20> NumToStr(int32_t value, uint8_t width);
// count blanks, at most 162.
ShortString<164> Blanks(uint8_t count);

// Hourglass over the whole screen, and back to the arrow.
void ShowBusyCursor();
void HideBusyCursor();

// Waits ms milliseconds while letting the toolkit dispatch its messages; the
// messages are dispatched at least once, so Pause(0) repaints and returns.
void Pause(int32_t ms);

// Attention signal of the message dialogs: short != 0 one short tone
// (300 Hz, 100 ms), 0 the alarm (100 to 500 Hz, 300 ms each). Played only
// when SoundOn of the master record is set.
void Signal(uint8_t short_tone);
// Tone with frequency and duration, when force != 0 or SoundOn is set.
void Sound(int32_t frequency, int32_t duration, uint8_t force);
// Beep on the NT family; elsewhere the speaker with a pause of the duration.
void Tone(int32_t frequency, int32_t duration);
// PC speaker through the interval timer (channel 2); 18 Hz and below are ignored.
void SpeakerOn(uint16_t frequency);
void SpeakerOff();
// Byte-wide port access; PortOut writes the low byte of value.
void PortOut(uint16_t port, uint16_t value);
uint16_t PortIn(uint16_t port);

// True when the first character of text is in set. Otherwise, when
// error_text is above 0, shows that error text with help_number.
bool CheckCharInSet(std::string_view text, const CharSet& set, uint16_t help_number,
                    uint16_t error_text);

// ---- Start-up ---------------------------------------------------------------

// Checks the installation on the current drive (folder \DIVEVAVOR, a complete
// text catalog, 15,000,000 free bytes), loads the catalog and puts the shared
// state into its working values. OperationOk = 1 when all passed.
// exit_routine also runs when the process halts.
void StartRuntime(Routine exit_routine, Routine aux_routine);

// ---- Text catalog -------------------------------------------------------------

// Opens folder (its first 20 characters) + "\text.txt" and indexes it.
// IoStatus = result of opening it; TextFound = 1 when the catalog is usable
// (exactly seven kind groups, at most 5000 records, no read error).
void LoadTextCatalog(std::string_view folder);
// The stored text of that kind and number, or empty; sets TextFound.
ShortString<164> FindText(char kind, uint16_t number);
// The text with the insertion (its first 80 characters) put in place of its
// first "$$$". A missing text is reported in a stop message when
// ReportTextErrors is set (never for help lines) and comes back empty.
ShortString<164> GetText(char kind, uint16_t number, std::string_view insertion);
// The wrappers per kind: each takes its one-shot insertion variable, cuts the
// result and empties the variable.
ShortString<80> GetErrorText(uint16_t number);      // "E", ErrorTextParam
ShortString<164> GetQuestionText(uint16_t number);  // "F", QuestionTextParam
ShortString<164> GetInfoText(uint16_t number);      // "I", InfoTextParam
ShortString<80> GetLabelText(uint16_t number);      // "T", LabelTextParam
ShortString<80> GetTitleText(uint16_t number);      // "U", no insertion

// ---- Message dialogs and stop routines -------------------------------------

// Information text number (kind "I"); cancel_enabled offers the cancel button.
// LastKey 13 or 27.
void ShowInfo(uint16_t text_number, uint16_t help_number, uint8_t cancel_enabled);
// Error text number (kind "E"), no cancel. LastKey 13.
void ShowError(uint16_t text_number, uint16_t help_number);
// Question text number (kind "F"). Answer 1 = yes; LastKey 0, or 27 on cancel.
void AskQuestion(uint16_t text_number, uint16_t help_number, uint8_t default_answer,
                 uint8_t cancel_enabled);
// The ten lines of help page HelpNumber (965 when HelpNumber is 0).
void ShowHelp();
// A message with a caption (40 characters) and a text (80), no cancel.
void ShowStopMessage(std::string_view caption, std::string_view text, uint16_t help_number);
// IoStatus := the pending I/O result; a non-zero result is a fatal stop at
// check_point.
void CheckIo(int32_t check_point);
// Stop message for an I/O error at a check point; records it in the master
// record, calls the exit routine and ends the process (exit code 0).
[[noreturn]] void FatalIoError(int32_t check_point, int32_t code);
// Stop message for an internal error; records it, calls the exit routine and
// returns.
void FatalError(int32_t code);
// Stop message for a failing data file named by label text file_text;
// records it, calls the exit routine and returns.
void FatalFileError(int32_t place, uint16_t file_text, uint8_t kind, int32_t status);

}  // namespace runtime
