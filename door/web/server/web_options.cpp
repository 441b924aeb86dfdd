/*
 * Turns the command line and the environment into one WebOptions value, or throws
 * std::runtime_error at the first setting it can't accept. Small helpers read variables, check
 * counts, split lists and resolve paths, and ParseWebOptions applies them setting by setting,
 * leaving the struct's own default where an optional variable is unset. The filesystem is
 * consulted too: the spool must be an existing directory and the runner an executable file.
 * AllowedHosts works later from the finished options, once the port is known.
 */
#include "web_options.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "proxy/canonical_address.h"

namespace {

constexpr char kDefaultFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// An unset variable and one set to nothing both give "", so no caller here can tell them apart.
std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// Signs, blanks and the empty string fail, so a text that passes can go to std::stoi or std::stoul
// without an invalid_argument; callers bound the length themselves against overflow.
bool IsDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A positive whole number from the environment, or `fallback` when the variable is unset.
size_t EnvCount(const char* name, size_t fallback) {
  std::string text = Env(name);
  if (text.empty()) return fallback;
  // The length is tested before the conversion, so std::stoul sees nine digits at most. The
  // largest count, 999999999, also fits an int, which the casts to seconds in ParseWebOptions rely
  // on.
  if (!IsDigits(text) || text.size() > 9 || std::stoul(text) < 1)
    throw std::runtime_error(std::string(name) + " must be a whole number of 1 or more");
  return std::stoul(text);
}

// Items are trimmed of blanks and empty ones dropped: " a, ,b" gives "a" and "b", and an empty
// text gives no items.
std::vector<std::string> CommaList(const std::string& text) {
  std::vector<std::string> items;
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(at, comma - at);
    // For an item of blanks alone the search gives npos and everything is erased; the next line's
    // npos + 1 then wraps to 0, which is harmless on an empty string.
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (!item.empty()) items.push_back(item);
    at = comma + 1;
  }
  return items;
}

// `path` made absolute against the working directory, "." and ".." resolved by name.
std::string Absolute(const std::string& path) {
  std::string full = path;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) throw std::runtime_error("cannot tell the working directory");
    full = std::string(cwd) + "/" + path;
  }
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < full.size()) {
    size_t slash = full.find('/', at);
    if (slash == std::string::npos) slash = full.size();
    std::string part = full.substr(at, slash - at);
    // A ".." with nothing left to remove stays at the root: "/a/../../b" drops "a", ignores the
    // second "..", and ends as "/b". Empty parts from doubled or trailing slashes vanish in the
    // branch below.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  // access() alone would accept a directory, where X_OK means permission to search it, so the file
  // type is checked as well.
  return access(path.c_str(), X_OK) == 0 && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The directory of this program, from /proc/self/exe; empty if unknown.
std::string OwnDirectory() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, hence the string built from the returned length.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  std::string own(path, size_t(length));
  return own.substr(0, own.rfind('/'));
}

// The session runner, as a full path: QEL_WEB_RUNNER, else the build's `qel` beside this
// program, else `qel` on PATH. Throws when there is none, so that no visitor meets a failed start.
std::string RunnerPath() {
  std::string beside = OwnDirectory() + "/qel";
  std::string named = Env("QEL_WEB_RUNNER");
  if (named.empty()) named = IsExecutableFile(beside) ? beside : "qel";
  // As in a shell, a name with a slash is a path, taken from the working directory if relative,
  // and a bare name is searched for in PATH. This holds for a bare QEL_WEB_RUNNER too.
  if (named.find('/') != std::string::npos) {
    if (IsExecutableFile(Absolute(named))) return Absolute(named);
  } else {
    std::string path = Env("PATH");
    size_t at = 0;
    // The `<=` lets the last entry be handled when no colon follows it: `colon` becomes the size,
    // and `at` then passes it and ends the loop. Empty entries are skipped.
    while (at <= path.size()) {
      size_t colon = path.find(':', at);
      if (colon == std::string::npos) colon = path.size();
      std::string dir = path.substr(at, colon - at);
      if (!dir.empty() && IsExecutableFile(dir + "/" + named)) return dir + "/" + named;
      at = colon + 1;
    }
  }
  throw std::runtime_error("no session runner " + named +
                           " (build qel first, or set QEL_WEB_RUNNER)");
}

}  // namespace

WebOptions ParseWebOptions(const std::vector<std::string>& args) {
  if (args.size() < 2) throw std::runtime_error(kWebUsage);
  const std::string& port = args[0];
  // At most five digits reach std::stoi, so it can't overflow; "70000" passes the length test and
  // is refused by value.
  if (!IsDigits(port) || port.size() > 5 || std::stoi(port) > 65535) {
    throw std::runtime_error("the port must be a number from 0 to 65535, not \"" + port + "\"\n" +
                             kWebUsage);
  }
  WebOptions options;
  options.port = std::stoi(port);
  options.spool = Absolute(args[1]);
  struct stat info;
  if (stat(options.spool.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw std::runtime_error("the spool directory " + options.spool + " does not exist");
  // Everything after the spool directory is kept in order and unchecked here; the runner has to
  // judge its own options.
  options.runner_args.assign(args.begin() + 2, args.end());
  options.runner = RunnerPath();
  options.root = Env("QEL_WEB_ROOT");
  if (options.root.empty()) options.root = QEL_WEB_ROOT_DEFAULT;
  options.font = Env("QEL_WEB_FONT");
  if (options.font.empty()) options.font = kDefaultFont;
  std::string address = Env("QEL_WEB_ADDRESS");
  if (!address.empty()) {
    // CanonicalAddress serves only as a test here: the address is kept as it was written, unlike
    // the proxies below, which are stored in canonical form.
    if (CanonicalAddress(address).empty())
      throw std::runtime_error("QEL_WEB_ADDRESS must be an IP address, not \"" + address + "\"");
    options.address = address;
  }
  for (std::string host : CommaList(Env("QEL_WEB_HOSTS"))) {
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (char& c : host) c = char(tolower(static_cast<unsigned char>(c)));
    options.hosts.insert(host);
  }
  options.trust_forwarded = Env("QEL_WEB_FORWARDED") == "1";
  for (const std::string& proxy : CommaList(Env("QEL_WEB_PROXIES"))) {
    std::string canonical = CanonicalAddress(proxy);  // as peers are compared with it
    if (canonical.empty())
      throw std::runtime_error("QEL_WEB_PROXIES must list IP addresses, not \"" + proxy + "\"");
    options.proxies.push_back(canonical);
  }
  options.proxy_socket = Env("QEL_WEB_PROXY_SOCKET");
  if (!options.proxy_socket.empty() && options.proxy_socket[0] != '/')
    throw std::runtime_error("QEL_WEB_PROXY_SOCKET must be a full path, not \"" +
                             options.proxy_socket + "\"");
  options.proxy_socket_group = Env("QEL_WEB_PROXY_SOCKET_GROUP");
  // Each fallback is the field's present value, so an unset variable keeps the default from
  // WebOptions.
  options.max_connections = EnvCount("QEL_WEB_MAX_CONNECTIONS", options.max_connections);
  options.max_per_address = EnvCount("QEL_WEB_MAX_PER_ADDRESS", options.max_per_address);
  options.max_per_network = EnvCount("QEL_WEB_MAX_PER_NETWORK", options.max_per_network);
  std::string bits = Env("QEL_WEB_NETWORK_BITS");
  if (!bits.empty() && !ParseNetworkBits(bits, options.network_bits))
    throw std::runtime_error(
        "QEL_WEB_NETWORK_BITS must be V4 or V4,V6 prefix lengths (24,64), "
        "not \"" +
        bits + "\"");
  options.max_sockets = EnvCount("QEL_WEB_MAX_SOCKETS", options.max_sockets);
  options.header_seconds = int(EnvCount("QEL_WEB_HEADER_SECONDS", options.header_seconds));
  options.ping_seconds = int(EnvCount("QEL_WEB_PING_SECONDS", options.ping_seconds));
  options.hang_up_grace_seconds =
      int(EnvCount("QEL_WEB_HANGUP_GRACE_SECONDS", options.hang_up_grace_seconds));
  options.resume_seconds = int(EnvCount("QEL_WEB_RESUME_SECONDS", options.resume_seconds));
  options.max_detached = EnvCount("QEL_WEB_MAX_WAITING", options.max_detached);
  return options;
}

// `port` must be the one really listened on, since options.port may be 0.
std::set<std::string> AllowedHosts(const WebOptions& options, int port) {
  std::string suffix = ":" + std::to_string(port);
  std::set<std::string> hosts = {"127.0.0.1" + suffix, "localhost" + suffix, "[::1]" + suffix};
  bool v6 = options.address.find(':') != std::string::npos;
  // The wildcard addresses mean every interface and are no name a visitor would ask for, so they
  // add nothing. An IPv6 address needs brackets to keep its colons apart from the port's:
  // "fe80::1" on 8080 becomes "[fe80::1]:8080".
  if (options.address != "0.0.0.0" && options.address != "::")
    hosts.insert((v6 ? "[" + options.address + "]" : options.address) + suffix);
  // These go in as configured, with no port appended, so an entry that needs a port must carry it.
  hosts.insert(options.hosts.begin(), options.hosts.end());
  return hosts;
}
