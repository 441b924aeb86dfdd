// STATE/qel.log: one time-stamped line per event for whoever runs the door.
#pragma once

#include <string>

// Appends one line; says it on standard error when the log cannot take it.
void Log(const std::string& state, const std::string& text);
