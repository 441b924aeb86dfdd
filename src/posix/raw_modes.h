// The terminal modes of a raw byte stream, the one set the program, the runner and the runner's
// pseudo-terminal take them from.
#pragma once

#include <termios.h>

// Raw input: no echo, no line editing, no signal keys, no flow control, no CR/NL translation, no
// stripping or marking of bytes; a read returns as soon as one byte is there. Output is left as
// it is.
void MakeInputRaw(struct termios& modes);

// Raw both ways: raw input, no output post-processing, 8-bit bytes without parity.
void MakeRaw(struct termios& modes);
