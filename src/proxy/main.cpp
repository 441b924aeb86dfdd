// qel-proxy-receiver: stands before the SSH door's sshd on a door host behind a load balancer,
// takes the PROXY protocol header the balancer sends and gives the door's runner the visitor's
// address, which sshd alone would only know as the balancer's.
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "posix/unique_fd.h"
#include "proxy/proxy_options.h"
#include "proxy/proxy_records.h"
#include "proxy/proxy_relay.h"

int main(int argc, char** argv) {
  ProxyOptions options;
  bool help = false, version = false;
  std::string error;
  if (!ParseProxyOptions(argc, argv, options, help, version, error)) {
    std::fprintf(stderr, "qel-proxy-receiver: %s\n%s", error.c_str(), kProxyUsage);
    return 2;
  }
  if (help || version) {
    std::fputs(help ? kProxyUsage : kProxyVersion, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  try {
    // The stopping signals are read from a descriptor in the loop, never handled in between.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &stops, nullptr) != 0) throw std::runtime_error("blocking signals");
    signal(SIGPIPE, SIG_IGN);
    // Two descriptors a connection: as many as the hard limit allows.
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max;
      if (setrlimit(RLIMIT_NOFILE, &files) != 0)
        throw std::runtime_error("raising the open-file limit");
    }
    UniqueFd stop(signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!stop) throw std::runtime_error("making the signal descriptor");
    ProxyRecords records(options.records);
    ProxyRelay relay(options, records);
    std::fprintf(stderr, "qel-proxy-receiver: listening on %s port %d for the door on port %d\n",
                 options.listen_address.c_str(), relay.port(), options.door_port);
    relay.Run(stop.Get());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qel-proxy-receiver: %s\n", e.what());
    return 1;
  }
}
