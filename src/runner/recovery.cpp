#include "runner/recovery.h"

#include <stdexcept>

#include "runner/session_record.h"
#include "runner/state_dir.h"

namespace {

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
  return true;
}

}  // namespace

RecoveryReport RecoverLeftSessions(const std::string& state, const std::string& spool,
                                   const SpooledHook& spooled) {
  RecoveryReport report;
  std::vector<SessionDir> claimed = ClaimLeftSessions(state);
  for (SessionDir& session : claimed) {
    try {
      if (RecoverOne(session, state, spool, spooled, report)) {
        RemoveSessionDir(session);
        ++report.sessions;
      }
    } catch (const std::runtime_error& e) {
      report.failures.push_back(e.what());
    }
    ReleaseSessionDir(session);
  }
  return report;
}
