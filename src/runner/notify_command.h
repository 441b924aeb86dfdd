// The operator's notifier (--notify "PROGRAM [ARG...]"): a program run for each application
// once it is in the spool, with the spool file's path as its last argument and the fields of the
// application's index line in its environment. It is started directly (exec, no shell): the words
// are split at blanks and nothing in them is expanded or quoted.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runner/index_line.h"

// The words of the command; false with a one-line `error` when there is no program.
bool SplitNotifyCommand(const std::string& text, std::vector<std::string>& words,
                        std::string& error);

// The variables the notifier is told, as NAME=value: QEL_FILE (the spool file's path), QEL_SPOOL,
// QEL_NAME (its name in the spool), QEL_TAG, QEL_SESSION, QEL_START, QEL_END, QEL_REMOTE,
// QEL_TERM, QEL_EXIT_STATUS, QEL_RECOVERED ("1" or "0") and QEL_INDEX_LINE (the line itself).
// A field the index has as null is left out.
std::vector<std::string> NotifyVariables(const IndexEntry& entry, const std::string& spool);

// The environment the notifier runs in: the runner's own, less what described the visitor's
// connection (TERM, COLORTERM, SSH_*) and any QEL_* variable, with `variables` added.
std::vector<std::string> NotifyEnvironment(const std::vector<std::string>& variables);

// Longest run of one notifier; it is killed (with whatever it started) past this.
constexpr int kNotifierSeconds = 120;

// What one run of a notifier may add to its log, and the log's size past which it is moved to
// LOG.1 before the next run.
constexpr size_t kNotifierOutputMost = 64 * 1024;  // bytes
constexpr long long kNotifyLogMost = 1 << 20;      // bytes

// Runs the command with `argument` added, in `environment`, the first kNotifierOutputMost bytes
// of its output appended to `output_path` (a note says how much more there was), and waits up
// to `seconds`. Returns "" when it ended with status 0, else why not.
std::string RunNotifier(const std::vector<std::string>& words, const std::string& argument,
                        const std::vector<std::string>& environment, const std::string& output_path,
                        int seconds);
