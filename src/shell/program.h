// The program's main sequence: start-up, title, main menu, exit.
#pragma once

// Runs the whole program on the current console device and ends it; never returns.
[[noreturn]] void RunProgram();
