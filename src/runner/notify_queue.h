// Notifications that have not yet succeeded, kept in the state directory so that none is lost:
//
//   STATE/notify/NAME.pending  one per application in the spool (NAME: its spool name) whose
//                              notifier has not yet ended with status 0; the file holds the
//                              notifier's variables (notify_command.h), one "key=value" line each
//   STATE/notified/NAME.pending  a record whose notifier succeeded, kept until its session's
//                              directory has gone, so that an application delivered again
//                              after a runner was killed mid-delivery is not notified again
//   STATE/notify.log           what the notifiers wrote on their output
//
// A record is written (in full, synced, then renamed into place) once its application and index
// line are in the spool, before the application leaves the session directory, so a runner killed
// at any point leaves either the application to deliver again or the record. Whoever runs a
// record holds an exclusive lock on it, and moves it to the notified ones after the notifier
// succeeded: two runners never run one notifier at once, and a record done is never run again.
#pragma once

#include <string>
#include <vector>

#include "runner/index_line.h"

std::string NotifyDir(const std::string& state);

// Writes the record of an application now in `spool` and returns its name; nothing when its
// notifier has succeeded already.
std::string RecordPendingNotification(const std::string& state, const std::string& spool,
                                      const IndexEntry& entry);

struct NotifyReport {
  int sent = 0;                       // notifiers that succeeded; their records are gone
  std::vector<std::string> failures;  // one line each; those records stay for a later start
};

// Runs the notifier for each record named (all records when `names` is empty, which also forgets
// the notified records of sessions that have gone) that no one else holds, one after another;
// failures and successes go to STATE/qel.log too.
NotifyReport RunPendingNotifications(const std::string& state,
                                     const std::vector<std::string>& command,
                                     const std::vector<std::string>& names);

// The same in a process of its own that outlives the runner (a new session, no terminal, no
// inherited descriptors), so that no visitor waits on a notifier.
void RunPendingNotificationsDetached(const std::string& state,
                                     const std::vector<std::string>& command,
                                     const std::vector<std::string>& names);
