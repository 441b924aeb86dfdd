/*
 * Extends the passed-on environment with the terminal type and the visitor's address; line mode
 * adds no COLORTERM.
 */
#include "session_pty.h"

std::vector<std::string> SessionEnvironment(const std::string& remote, bool lines) {
  std::vector<std::string> environment = PassedOnEnvironment();
  environment.push_back(lines ? "TERM=dumb" : "TERM=xterm-256color");
  if (!lines) environment.push_back("COLORTERM=truecolor");
  environment.push_back("QEL_REMOTE=" + remote);
  return environment;
}
