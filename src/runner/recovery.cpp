#include "runner/recovery.h"

#include <stdexcept>

#include "runner/session_record.h"
#include "runner/state_dir.h"

namespace {

// Every application of the session is delivered: the temporaries of those its runner had
// finished all but the last step of go too.
void RemoveLeftTemporaries(const SessionRecord& record, const std::string& state,
                           const std::string& spool) {
  if (record.door) {
    RemoveTemporariesOf(record.session, spool);
    return;
  }
  RemoveTemporariesOf(record.session, KeptDir(state));
  if (!record.destination.empty()) RemoveTemporariesOf(record.session, record.destination);
}

// Delivers one claimed session; false (with a line in the report) when something stays.
bool RecoverOne(SessionDir& session, const std::string& state, const std::string& spool,
                const SpooledHook& spooled, RecoveryReport& report) {
  SessionRecord record;
  bool has_record = ReadSessionRecord(session.path, record);
  if (!has_record) {
    // Killed before its record was written, so before the program ran: it holds no application.
    if (!SessionApplications(session.path).empty()) {
      report.failures.push_back(session.path + ": applications without a session record");
      return false;
    }
    return true;
  }
  if (record.door && spool.empty()) return false;  // for a door start or --recover
  DeliveryReport delivery = record.door ? DeliverToSpool(session.path, record, spool, true, spooled)
                                        : DeliverLocally(session.path, record, state);
  report.placed.insert(report.placed.end(), delivery.placed.begin(), delivery.placed.end());
  if (!delivery.failure.empty()) {
    report.failures.push_back("session " + session.id + ": " + delivery.failure);
    return false;
  }
  RemoveLeftTemporaries(record, state, spool);
  return true;
}

// Delivers and removes one claimed session, then lets it go; false when it stays.
bool RecoverClaimed(SessionDir& session, const std::string& state, const std::string& spool,
                    const SpooledHook& spooled, RecoveryReport& report) {
  bool removed = false;
  try {
    if (RecoverOne(session, state, spool, spooled, report)) {
      RemoveSessionDir(session);
      ++report.sessions;
      removed = true;
    }
  } catch (const std::runtime_error& e) {
    report.failures.push_back(e.what());
  }
  ReleaseSessionDir(session);
  return removed;
}

}  // namespace

RecoveryReport RecoverLeftSessions(const std::string& state, const std::string& spool,
                                   const SpooledHook& spooled) {
  RecoveryReport report;
  std::vector<SessionDir> claimed = ClaimLeftSessions(state);
  for (SessionDir& session : claimed) RecoverClaimed(session, state, spool, spooled, report);
  return report;
}

RecoveryReport RecoverSessions(const std::string& state, const std::string& spool,
                               const std::vector<std::string>& ids, const SpooledHook& spooled) {
  RecoveryReport report;
  for (const std::string& id : ids) {
    SessionDir session;
    SessionClaim claim = SessionClaim::kAlive;
    try {
      claim = ClaimLeftSession(state, id, session);
    } catch (const std::runtime_error& e) {
      report.failures.push_back(e.what());
    }
    if (claim == SessionClaim::kGone) continue;
    if (claim == SessionClaim::kAlive || !RecoverClaimed(session, state, spool, spooled, report))
      report.left.push_back(id);
  }
  return report;
}
