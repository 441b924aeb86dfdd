// The screen archive travels behind the program's own load image in "qel.exe". At start it is
// copied out, decoded into the screen file, and the copy removed; the screen file is removed as
// the very last step of a normal exit.
#pragma once

constexpr const char* kExeFileName = "qel.exe";
constexpr const char* kArchiveCopyName = "qel$$$$$.$$$";

// Copies the last ARCHIVE_SIZE bytes of "qel.exe" in the current directory into
// "qel$$$$$.$$$", decodes that into the screen file and deletes the copy. Every file step is
// checked; a failure ends the program, with the temporary files made so far removed. So does a
// decoding that did not yield the twelve screens: the program ends with 101 (a write failed) or
// 100 (the archive is damaged or short), before anything is shown and leaving no temporary file.
void ExtractScreens();

// Deletes the screen file; the last act of a normal exit.
void DeleteScreenFile();
