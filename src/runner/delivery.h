// Delivery of the applications a session wrote: into the spool (door) with an index line each,
// or into the visitor's directory (local). A file is first written in full under a temporary name
// in the destination, synced, then linked to its final name, which never replaces a file that is
// there; the source in the session directory goes only once its copy is in place (and indexed).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runner/index_line.h"
#include "runner/session_record.h"

struct SessionApplication {
  std::string file;      // its name in the session directory, qel-TAG.N.app
  std::string app_name;  // the program's name for it, qel-TAG.app
  std::string tag;
  int n = 0;  // the how-manieth of its tag in the session, from 0
};

// Takes aside what the program has not had taken yet (application_pickup.h) and lists every
// application of a session directory, by tag, in the order written.
std::vector<SessionApplication> SessionApplications(const std::string& session_dir);

// A delivery places each application through a temporary file of its own in the destination,
// named after the session and the application (TemporaryName), which stays until the source in
// the session directory is gone. A delivery cut short at any point (a runner killed) is thereby
// finished by a later one without a second copy: a temporary that is not linked yet is written
// anew, one that is linked (two links) leads to the name it was given.
std::string TemporaryName(const std::string& session, const std::string& file);

// Whether `path` is a regular file (not followed through a link) holding exactly `bytes`.
bool SameBytes(const std::string& path, const std::string& bytes);

struct Placement {
  std::string path;      // where it is
  bool earlier = false;  // placed by an attempt before this one
};

// Copies `source` into `dir` under the first name of name_for(0), name_for(1), ... that is free,
// through `temporary_name`, unless an earlier attempt placed it already. With `same_is_done`, a
// file already under name_for(0) with the same bytes counts as placed earlier too (spool names
// are the session's own).
Placement PlaceDurably(const std::string& source, const std::string& dir,
                       const std::string& temporary_name,
                       const std::function<std::string(int)>& name_for, bool same_is_done);

// Where an earlier attempt placed the application of `temporary_name` in `dir`, or "" (a
// temporary it left unlinked is removed).
std::string EarlierPlacement(const std::string& dir, const std::string& temporary_name,
                             const std::function<std::string(int)>& name_for);

// Once an application is placed and indexed: its source goes, then its temporary in `dir`.
void FinishPlacement(const std::string& source, const std::string& dir,
                     const std::string& temporary_name);

// Removes the temporaries of `session` left in `dir` by a runner killed after removing their
// sources; for a session whose runner is gone. A directory that is gone holds none.
void RemoveTemporariesOf(const std::string& session, const std::string& dir);

struct Placed {
  std::string source_name;  // qel-TAG.app
  std::string path;         // where it is now
  bool kept = false;        // local: kept in the state directory instead of the visitor's
  std::string reason;       // why it was kept
};

struct DeliveryReport {
  std::vector<Placed> placed;
  std::string failure;  // empty when every application was delivered
};

// Told of each application once it and its index line are in the spool, before its source in the
// session directory goes. It must not throw.
using SpooledHook = std::function<void(const IndexEntry& entry)>;

// Door: every application into `spool` as YYYYMMDDTHHMMSSZ-SESSION-qel-TAG.app, with its index
// line. Stops at the first failure; what is left stays in the session directory.
DeliveryReport DeliverToSpool(const std::string& session_dir, const SessionRecord& record,
                              const std::string& spool, bool recovered,
                              const SpooledHook& spooled = nullptr);

// Local: every application into the record's destination as qel-TAG.app (or .1, .2, ...), or,
// where that cannot be written, into the state's kept directory.
DeliveryReport DeliverLocally(const std::string& session_dir, const SessionRecord& record,
                              const std::string& state);
