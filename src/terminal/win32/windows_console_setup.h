// What both ways of using the Windows console (the screens, the line mode) do first and how
// they give up: the control and crash handling and the restore at exit installed, a failure
// reported in one line, and the text conversion between the program's UTF-8 and the console's
// UTF-16.
#pragma once

#include <string>

// Installs the console's control and crash handling and its restore at exit, or gives up as
// FailConsoleSetUp does.
void InstallConsoleHandling();

// Says which step of setting the console up failed, with the Windows error, on standard error,
// gives the console back and ends the program with exit status 1.
[[noreturn]] void FailConsoleSetUp(const char* what);

// UTF-8 to UTF-16 and back.
std::wstring Widen(const std::string& bytes);
std::string Narrow(const wchar_t* wide, int count);
