// Delivery of the applications a session wrote: into the spool (door) with an index line each,
// or into the visitor's directory (local). A file is first written in full under a temporary name
// in the destination, synced, then linked to its final name, which never replaces a file that is
// there; the source in the session directory goes only once its copy is in place.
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

// Copies `source` into `dir` under the first name of name_for(0), name_for(1), ... that is free
// and returns its path. With `same_is_done`, a file already under name_for(0) with the same bytes
// counts as this copy (a delivery that was cut short after placing it).
std::string PlaceDurably(const std::string& source, const std::string& dir,
                         const std::function<std::string(int)>& name_for, bool same_is_done);

// Appends one line to DIR/index.jsonl under an exclusive lock, whole or not at all, synced.
void AppendIndexLine(const std::string& spool, const std::string& line);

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
