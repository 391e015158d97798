// Tone files: their bytes, reading and writing them.
//
// A tone file is 8-bit text, every line ending in CR LF. Line 1 holds dotLengthMs, dotCount,
// freqSpacingHz, centreFreqHz and repeatDots; then one line per dot 1..dotCount holds its tone
// row and level code. Dot 0 is never written or read.
#pragma once

#include <string>

#include "plan/tone_file_io.h"
#include "plan/tone_plan.h"

namespace vt {

// The whole file for the plan. Each number is its sign position (blank or '-'), the integers in
// full and the singles to 7 significant digits (exponent form when they need it), then one
// blank; the numbers of a line stand in print zones of 14 characters.
std::string formatToneFile(const TonePlan& plan);

// Reads five parameters and then 600 (tone row, level code) pairs for dots 1..600 into the plan,
// whatever dotCount says; numbers missing from the data read as 0, anything after the 600th pair
// is never read, and a dotCount above 600 becomes 600. Dot 0 keeps its values.
//
// What counts as a number: blanks before it are skipped; its text runs to a blank, a comma, a CR,
// an LF, the end of the data or a Ctrl-Z (0x1A, which also ends the data), or until 255
// characters are collected; TABs inside it are dropped; other control characters are kept. After
// it, blanks and TABs are skipped, then one comma, one CR (with the LF that follows it, if one
// does) or one LF is consumed. So CR LF, a CR alone and an LF alone each end a line, and the byte
// after the line end starts the next number. The text is converted by textToNumber; the integer
// parameters are rounded half to even.
//
// Memory stays bounded whatever the data, and the source is read in chunks only as far as the
// numbers need, and never past its first MiB: the data ends there, so the numbers after it read
// as 0 as in a short file. Returns false, leaving the plan as it was, when the source reports a
// read failure; a plan that is half old and half new is never left behind.
bool readToneFile(plat::ByteSource& source, TonePlan& plan);

// Opens `path` and reads it with readToneFile. False, with the plan unchanged, when the path
// names no readable regular file (missing, no rights, a directory, a device) or reading fails.
bool loadToneFile(plat::FileSystem& files, const std::string& path, TonePlan& plan);

// Writes the plan to `target` so that the target is either replaced whole or left as it was:
// the text goes to a new temporary file in the target's folder, which is put on the disk and
// then renamed over the target (which hands the old file's permissions and group on). On any
// failure the temporary file is removed. Refused, with nothing written, when the target is a
// read-only file ("File is read-only", even for an administrator) or a pipe, a device or a socket
// ("Not a regular file"); other failures carry the system's reason.
plat::FileResult saveToneFile(plat::FileSystem& files, const std::string& target,
                              const TonePlan& plan);

// The file that saving under the name chosen in the save dialog writes: the file-name part
// (after the last '/') cut before its first '.', then ".txt": beacon.old.txt -> beacon.txt,
// beacon -> beacon.txt; a dot in a folder name does not count.
std::string saveTarget(const std::string& chosenPath);

// Saves to saveTarget(chosenPath). A chosen name with no '.' at all is a file whose replacement
// the operator has just confirmed: once beacon.txt is safely written, the file `beacon` itself
// is deleted, unless it is read-only or no regular file (a folder, a pipe, a device).
plat::FileResult saveUnderChosenName(plat::FileSystem& files, const std::string& chosenPath,
                                     const TonePlan& plan);

}  // namespace vt
