// Many visitors of the SSH door at once, each typing its own application as soon as its title
// shows, with every output read as it comes so that no client is held up by another.
#pragma once

#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/door_application.h"
#include "e2e/ssh_door_harness.h"

namespace door {

struct Driven {
  std::unique_ptr<Visitor> visitor;
  ShortApplication application;
  size_t searched = 0;  // output already searched for the title
  bool typed = false;
  int status = -2;  // -2: running
};

// Sends each visitor its keys once its title shows and reads every output to its end.
inline void Drive(std::vector<Driven>& all, double seconds) {
  auto start = Clock::now();
  size_t running = all.size();
  while (running > 0 && SecondsSince(start) < seconds) {
    std::vector<struct pollfd> fds;
    std::vector<Driven*> owners;
    for (Driven& d : all) {
      if (d.visitor->ended()) continue;
      fds.push_back({d.visitor->output_fd(), POLLIN, 0});
      owners.push_back(&d);
    }
    if (!fds.empty()) poll(fds.data(), fds.size(), 200);
    for (size_t i = 0; i < fds.size(); ++i) {
      Driven& d = *owners[i];
      if (fds[i].revents) d.visitor->Take();
      const std::string& out = d.visitor->output();
      if (!d.typed && out.find("press", d.searched) != std::string::npos) {
        d.visitor->Send(KeysFor(d.application) + "\x1b");
        d.typed = true;
      }
      d.searched = out.size() > 8 ? out.size() - 8 : 0;
    }
    running = 0;
    for (Driven& d : all) {
      if (d.visitor->ended() && d.status == -2) d.status = d.visitor->Reap(10);
      if (d.status == -2) ++running;
    }
  }
}

}  // namespace door
