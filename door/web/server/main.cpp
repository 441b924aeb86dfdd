// The web door's command: `qel-web PORT SPOOL_DIR [RUNNER OPTION...]` (door/web/serve starts it)
// runs one door in the foreground until SIGINT or SIGTERM, which hang up every session and wait
// for the runners to finish; a second signal ends it at once. Exit status 78 for a bad setting,
// 1 when it cannot listen, 2 for anything else that stops it at start.
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "door_log.h"
#include "posix/service_ready.h"
#include "posix/signal_notes.h"
#include "static_files.h"
#include "web_door.h"
#include "web_options.h"

namespace {

constexpr SignalNote kNotes[] = {
    {SIGINT, kInterruptBit},
    {SIGTERM, kTerminateBit},
    {SIGCHLD, kChildBit},
};

// A mistake in the settings (sysexits' EX_CONFIG): a service manager does not start it again.
constexpr int kBadSetting = 78;

}  // namespace

int main(int argc, char** argv) {
  // Sockets are written with MSG_NOSIGNAL; a visitor gone is an error to handle, never a signal.
  signal(SIGPIPE, SIG_IGN);
  std::string first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "--version") {
    std::string text = first == "--help" ? std::string(kWebUsage) + "\n" + kWebHelp : kWebVersion;
    return fputs(text.c_str(), stdout) >= 0 && fflush(stdout) == 0 ? 0 : 1;
  }
  WebOptions options;
  try {
    options = ParseWebOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    fprintf(stderr, "qel-web: %s\n", error.what());
    return kBadSetting;
  }
  try {
    StaticFiles files(options.root, options.font);
    if (!InstallSignalNotes(kNotes, sizeof kNotes / sizeof kNotes[0]))
      throw std::runtime_error(std::string("cannot install the signal handlers: ") +
                               strerror(errno));
    WebDoor door(options, files);
    if (door.connection_limit() < options.max_sockets)
      Log("at most %zu connections: the open-file limit leaves no more", door.connection_limit());
    try {
      door.Listen();
    } catch (const std::exception& error) {
      fprintf(stderr, "qel-web: %s\n", error.what());
      return 1;
    }
    bool v6 = options.address.find(':') != std::string::npos;
    std::string shown = v6 ? "[" + options.address + "]" : options.address;
    Log("listening on http://%s:%d/ (spool %s, runner %s)", shown.c_str(), door.port(),
        options.spool.c_str(), options.runner.c_str());
    std::string unready = TellServiceManagerReady();
    if (!unready.empty()) LogError("%s", unready.c_str());
    return door.Run();
  } catch (const std::exception& error) {
    fprintf(stderr, "qel-web: %s\n", error.what());
    return 2;
  }
}
