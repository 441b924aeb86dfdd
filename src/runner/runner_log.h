// STATE/qel.log: one time-stamped line per event for whoever runs the door. Each line goes to the
// system log too (syslog, as "qel"), where the journal files it under the unit the runner runs in
// (a door's, recovery's or the notices') with its priority, for an operator to filter.
#pragma once

#include <string>

enum class LogLevel {
  kInfo,     // the door's ordinary work: a notice sent
  kNotice,   // an application delivered
  kWarning,  // something to try again later: a notifier that failed, a delivery put off
  kError,    // something that needs the operator: a notifier not found, a damaged record
};

// Appends one line; says it on standard error when the log cannot take it.
void Log(const std::string& state, const std::string& text, LogLevel level = LogLevel::kInfo);
