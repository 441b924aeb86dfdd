/*
 * Deliveries reach this class through the hook, which files a pending record and keeps its name in
 * recorded_. A later run hands those names to the queue, or an empty list, which stands for every
 * pending record. An empty command_ switches all of it off.
 */
#include "runner/door_notifier.h"

#include <limits.h>
#include <unistd.h>

#include <stdexcept>

#include "runner/notify_command.h"
#include "runner/runner_log.h"

namespace {

// The notifier may run after the runner is gone, from anywhere: the spool's path is absolute.
std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return path;
  return std::string(buffer) + "/" + path;
}

}  // namespace

DoorNotifier::DoorNotifier(const std::string& state, const std::string& spool,
                           const std::string& command)
    : state_(state), spool_(AbsolutePath(spool)) {
  std::string error;
  // A command of blanks alone also leaves command_ empty, so it counts as none.
  if (!command.empty()) SplitNotifyCommand(command, command_, error);
}

SpooledHook DoorNotifier::Hook() {
  if (command_.empty()) return nullptr;
  // The hook captures this, so it must not outlive the notifier.
  return [this](const IndexEntry& entry) {
    try {
      recorded_.push_back(RecordPendingNotification(state_, spool_, entry));
    } catch (const std::runtime_error& e) {
      // The application is in the spool all the same; only its notice is lost.
      Log(state_, "no notification for " + spool_ + "/" + entry.file + ": " + e.what(),
          LogLevel::kError);
    }
  };
}

void DoorNotifier::RunDetached(bool all) {
  // Without this check an empty recorded_ would be passed on as every record.
  if (command_.empty() || (!all && recorded_.empty())) return;
  try {
    RunPendingNotificationsDetached(state_, command_, all ? std::vector<std::string>() : recorded_);
  } catch (const std::runtime_error& e) {
    Log(state_, std::string(e.what()) + "; the notifications wait for a later start",
        LogLevel::kWarning);
  }
  recorded_.clear();
}

NotifyReport DoorNotifier::RunAll() {
  if (command_.empty()) return NotifyReport();
  recorded_.clear();
  return RunPendingNotifications(state_, command_, {});
}
