/*
 * Turns the command line into a TelnetOptions in one pass from left to right. Options before "--"
 * are parsed and range-checked one by one, and everything after it becomes the session's command.
 * Rules that span several options are checked once the pass is over, so their order on the line
 * does not matter. The first mistake ends the parse with one message in `error`.
 */
#include "telnet/telnet_options.h"

const char kTelnetUsage[] =
    "usage: qel-telnet --port PORT [--address ADDRESS] [--max-connections N]\n"
    "                  [--charset auto|cp437|utf-8] -- PROGRAM [ARG...]\n"
    "       qel-telnet --inetd [--charset auto|cp437|utf-8] -- PROGRAM [ARG...]\n"
    "\n"
    "The telnet door: each visitor's connection runs PROGRAM (the session runner, qel --door\n"
    "...) on a terminal of its own, with the window size and terminal type the client tells.\n"
    "\n"
    "  --port PORT        listen on PORT (0: any free one, printed on standard output)\n"
    "  --address ADDRESS  the address to listen on (default 0.0.0.0; :: for IPv6)\n"
    "  --max-connections N\n"
    "                     connections at once (default 256); one more is told so and closed\n"
    "  --inetd            serve the one connection on standard input (systemd's Accept=yes)\n"
    "  --charset C        auto (default): code page 437 for a BBS client's terminal type (ANSI,\n"
    "                     ANSI-BBS, PCANSI, SYNCTERM, ...), UTF-8 for any other; or always one\n"
    "  --help, --version\n";

const char kTelnetVersion[] = "qel-telnet 1.0, the telnet door of qel\n";

namespace {

// Leaves `value` alone on failure. The limit of six digits keeps std::stoi from overflowing, and
// the digits-only test rules out signs and spaces: "65536" gets through both as a port and then
// fails against max 65535.
bool ParseNumber(const std::string& text, int min, int max, int& value) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int number = std::stoi(text);
  if (number < min || number > max) return false;
  value = number;
  return true;
}

bool ParseCharset(const std::string& text, TelnetCharset& charset) {
  if (text == "auto")
    charset = TelnetCharset::kAuto;
  else if (text == "cp437")
    charset = TelnetCharset::kCp437;
  else if (text == "utf-8")
    charset = TelnetCharset::kUtf8;
  else
    return false;
  return true;
}

// Success is read from `error` being empty, so the caller must pass it in empty. A port of -1
// means none was given; 0 counts as given, so "--port 0" satisfies listening and still clashes
// with --inetd.
bool Check(const TelnetOptions& options, std::string& error) {
  if (options.command.empty())
    error = "the session's program is missing (give it after --)";
  else if (options.mode == TelnetMode::kListen && options.port < 0)
    error = "--port PORT (or --inetd) is needed";
  else if (options.mode == TelnetMode::kInetd && options.port >= 0)
    error = "--port and --inetd do not go together";
  return error.empty();
}

}  // namespace

bool ParseTelnetOptions(int argc, const char* const* argv, TelnetOptions& options,
                        std::string& error) {
  options = TelnetOptions();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      // Words after "--" belong to the program even when they look like options. With nothing
      // after it the command stays empty, which Check reports.
      options.command.assign(argv + i + 1, argv + argc);
      break;
    }
    if (arg == "--help" || arg == "--version") {
      options.mode = arg == "--help" ? TelnetMode::kHelp : TelnetMode::kVersion;
      // Returns without Check, so help and version need neither a port nor a program.
      return true;
    }
    if (arg == "--inetd") {
      options.mode = TelnetMode::kInetd;
      continue;
    }
    bool takes_value =
        arg == "--port" || arg == "--address" || arg == "--max-connections" || arg == "--charset";
    if (!takes_value) {
      error = "unknown option \"" + arg + "\" (qel-telnet --help lists them)";
      return false;
    }
    // An empty argument counts as a missing value, so `--address ""` is refused here.
    if (i + 1 >= argc || !*argv[i + 1]) {
      error = arg + " needs a value";
      return false;
    }
    std::string value = argv[++i];
    bool ok = true;
    if (arg == "--port")
      ok = ParseNumber(value, 0, 65535, options.port);
    else if (arg == "--max-connections")
      ok = ParseNumber(value, 1, 100000, options.max_connections);
    else if (arg == "--charset")
      ok = ParseCharset(value, options.charset);
    else
      options.address = value;
    if (!ok) {
      error = arg + ": \"" + value + "\" is not a value it takes";
      return false;
    }
  }
  return Check(options, error);
}
