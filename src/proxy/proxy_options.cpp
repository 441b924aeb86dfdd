/*
 * Turns the argument list into a filled ProxyOptions or one line of error text. ParseProxyOptions
 * walks the arguments as pairs of name and value and hands the values to small parsers, which
 * check them and store them in the same options object. A refused value ends the walk at once, so
 * after a failure the options may be partly filled. Whether the needed options were given is
 * checked only after the walk.
 */
#include "proxy/proxy_options.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "proxy/canonical_address.h"

const char kProxyVersion[] = "qel-proxy-receiver 1.0, the PROXY receiver of qel's SSH door\n";
const char kProxyUsage[] =
    "usage: qel-proxy-receiver --listen ADDRESS:PORT --door-port PORT --proxies ADDRESS[,...]\n"
    "                          --records DIR [--max-connections N] [--header-seconds N]\n"
    "Takes connections from the listed balancers only, each opened by a PROXY protocol header\n"
    "(version 1 or 2), relays them to the door's sshd on 127.0.0.1:PORT and records the\n"
    "visitor's address in DIR for the door's runner (qel --door --proxy-records DIR).\n"
    "An IPv6 listening address is written in brackets: [::]:2222.\n";

namespace {

// Takes decimal digits only, so signs and spaces are refused. The limit of six characters keeps
// the number at 999999 or less, which an int holds, and `value` is left as it was on failure.
bool ParseCount(const std::string& text, int low, int high, int& value) {
  if (text.empty() || text.size() > 6) return false;
  int number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number < low || number > high) return false;
  value = number;
  return true;
}

bool ParseListen(const std::string& text, ProxyOptions& options) {
  // The last colon is the one before the port, as an IPv6 host has colons of its own: "[::]:2222"
  // gives "::" and 2222, while "::1:2222" is refused for want of brackets.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos)
    return false;  // an IPv6 address without its brackets
  if (CanonicalAddress(host).empty()) return false;
  options.listen_address = host;
  return ParseCount(text.substr(colon + 1), 0, 65535, options.listen_port);  // 0: any free one
}

bool ParseProxies(const std::string& text, ProxyOptions& options) {
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    // At the last entry `comma` is npos and the count is huge, which substr cuts at the end of the
    // text. Entries are appended, so a second --proxies adds to the first.
    std::string address = CanonicalAddress(text.substr(start, comma - start));
    if (address.empty()) return false;
    options.proxies.push_back(address);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool IsOption(const std::string& name) {
  for (const char* known : {"--listen", "--door-port", "--proxies", "--records",
                            "--max-connections", "--header-seconds"})
    if (name == known) return true;
  return false;
}

}  // namespace

bool ParseProxyOptions(int argc, const char* const* argv, ProxyOptions& options, bool& help,
                       bool& version, std::string& error) {
  help = version = false;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    // Succeeds before the needed options are checked, so the caller must look at `help` and
    // `version` before using `options`.
    if (name == "--help" || name == "--version") {
      help = name == "--help";
      version = !help;
      return true;
    }
    if (!IsOption(name)) {
      error = name.rfind("--", 0) == 0 ? "unknown option " + name : "unknown argument " + name;
      return false;
    }
    if (i + 1 >= argc) {
      error = name.rfind("--", 0) == 0 ? name + " needs a value" : "unknown argument " + name;
      return false;
    }
    std::string value = argv[++i];
    bool good = true;
    if (name == "--listen")
      good = ParseListen(value, options);
    else if (name == "--door-port")
      good = ParseCount(value, 1, 65535, options.door_port);
    else if (name == "--proxies")
      good = ParseProxies(value, options);
    else if (name == "--records") {
      good = !value.empty() && value.front() == '/';  // an absolute path, as the runner's
      options.records = value;
    } else if (name == "--max-connections")
      good = ParseCount(value, 1, 1000000, options.max_connections);
    else if (name == "--header-seconds")
      good = ParseCount(value, 1, 3600, options.header_seconds);
    if (!good) {
      error = "a bad value for " + name + ": " + value;
      return false;
    }
  }
  // Port 0 can mean a missing --door-port because ParseCount refuses 0 there. For --listen 0 is
  // valid, so its address is tested instead.
  if (options.listen_address.empty() || options.door_port == 0 || options.proxies.empty() ||
      options.records.empty()) {
    error = "--listen, --door-port, --proxies and --records are all needed";
    return false;
  }
  return true;
}
