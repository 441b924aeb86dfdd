/*
 * Runs a state machine over the client's bytes, one byte at a time, with all its state in
 * TelnetReader, so a command may be split anywhere between two reads. Plain data goes to `keys`,
 * while commands pass through Command to the negotiation or the subnegotiation code, which append
 * answers to `reply` and note results in the reader. StartTelnetNegotiation comes first: it marks
 * the door's requests as outstanding, so that the client's replies are taken as answers and not as
 * new offers.
 */
#include "telnet/telnet_reader.h"

#include "telnet/telnet_protocol.h"

namespace {

using telnet::kIac;

// The options the door wants on either side; every other is refused.
bool WantedByUs(uint8_t option) {
  return option == telnet::kBinary || option == telnet::kEcho || option == telnet::kSga;
}

bool WantedOfHim(uint8_t option) {
  return option == telnet::kBinary || option == telnet::kSga || option == telnet::kNaws ||
         option == telnet::kTtype;
}

void AppendCommand(std::string& out, uint8_t verb, uint8_t option) {
  out += static_cast<char>(kIac);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

void AskTerminalType(std::string& reply) {
  const char ask[] = {static_cast<char>(kIac),           static_cast<char>(telnet::kSb),
                      static_cast<char>(telnet::kTtype), static_cast<char>(telnet::kTtypeSend),
                      static_cast<char>(kIac),           static_cast<char>(telnet::kSe)};
  reply.append(ask, sizeof ask);
}

// The client's side of an option changed to `enabled` (or a request of ours was answered).
void HisOptionSettled(TelnetReader& r, uint8_t option, bool enabled, std::string& reply) {
  // Agreeing to TTYPE does not yet name the terminal, so the name is asked for and the type stays
  // unsettled until it arrives. A refusal settles it at once, as no name will follow.
  if (option == telnet::kTtype) {
    if (enabled)
      AskTerminalType(reply);
    else
      r.type_settled = true;
  }
  if (option == telnet::kNaws && !enabled) r.size_settled = true;
}

// WILL or WONT from the client: about its side. RFC 1143's rules without the queue, which the
// door never needs (it asks for each option once).
void HisVerb(TelnetReader& r, bool will, uint8_t option, std::string& reply) {
  OptionState& state = r.him[option];
  switch (state) {
    case OptionState::kNo:
      if (!will) return;
      if (WantedOfHim(option)) {
        state = OptionState::kYes;
        AppendCommand(reply, telnet::kDo, option);
        HisOptionSettled(r, option, true, reply);
      } else {
        // The state stays kNo, so a repeated offer of an unwanted option is refused again each
        // time.
        AppendCommand(reply, telnet::kDont, option);
      }
      return;
    case OptionState::kYes:
      if (will) return;
      state = OptionState::kNo;
      AppendCommand(reply, telnet::kDont, option);
      HisOptionSettled(r, option, false, reply);
      return;
    case OptionState::kWantYes:
      // This is the answer to the door's own DO, so nothing is sent back for the option itself;
      // replying to an answer could start a loop.
      state = will ? OptionState::kYes : OptionState::kNo;
      HisOptionSettled(r, option, will, reply);
      return;
    case OptionState::kWantNo:
      state = OptionState::kNo;
      return;
  }
}

// DO or DONT from the client: about the door's side.
void OurVerb(TelnetReader& r, bool do_it, uint8_t option, std::string& reply) {
  OptionState& state = r.us[option];
  switch (state) {
    case OptionState::kNo:
      if (!do_it) return;
      if (WantedByUs(option)) {
        state = OptionState::kYes;
        AppendCommand(reply, telnet::kWill, option);
      } else {
        AppendCommand(reply, telnet::kWont, option);
      }
      return;
    case OptionState::kYes:
      if (do_it) return;
      state = OptionState::kNo;
      AppendCommand(reply, telnet::kWont, option);
      return;
    case OptionState::kWantYes:
    case OptionState::kWantNo:
      state = do_it && state == OptionState::kWantYes ? OptionState::kYes : OptionState::kNo;
      return;
  }
}

void Negotiate(TelnetReader& r, uint8_t option, std::string& reply) {
  switch (r.verb) {
    case telnet::kWill:
    case telnet::kWont:
      HisVerb(r, r.verb == telnet::kWill, option, reply);
      return;
    // Only DO and DONT get here: Command stores a verb only from 251 to 254, and the two above are
    // taken.
    default:
      OurVerb(r, r.verb == telnet::kDo, option, reply);
      return;
  }
}

// A whole subnegotiation: NAWS gives the window size, TTYPE IS the terminal type; the rest (and
// either of them from a client that was not asked) is dropped.
void Subnegotiation(TelnetReader& r) {
  const std::string& s = r.sub;
  // The size is four bytes, high byte first: 0 80 0 24 gives 80 columns and 24 rows, and a width
  // of 1 4 gives 260. Doubled 255s were already undone on the way into `sub`, so the length test
  // holds for them too.
  if (r.sub_option == telnet::kNaws && r.him[telnet::kNaws] == OptionState::kYes && s.size() == 4) {
    auto word = [&s](size_t at) {
      return static_cast<uint8_t>(s[at]) << 8 | static_cast<uint8_t>(s[at + 1]);
    };
    r.columns = word(0);
    r.rows = word(2);
    r.size_changed = true;
    r.size_settled = true;
  } else if (r.sub_option == telnet::kTtype && r.him[telnet::kTtype] == OptionState::kYes &&
             !s.empty() && s[0] == telnet::kTtypeIs && !r.type_settled) {
    // Only the first name is taken, since type_settled then blocks later ones. The loop skips the
    // IS byte, lowers letters and drops characters outside the plain set, so "XTERM 256" becomes
    // "xterm256". A name with nothing plain in it ends up empty but still settles the type.
    r.terminal_type.clear();
    for (size_t i = 1; i < s.size() && r.terminal_type.size() < kMaxTerminalType; ++i) {
      char c = s[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                   c == '_' || c == '+';
      if (plain) r.terminal_type += c;
    }
    r.type_settled = true;
  }
  r.sub.clear();
}

// The 1024th command is still accepted; the 1025th sets the error that stops the reader.
bool CountCommand(TelnetReader& r) {
  if (++r.commands <= kMaxTelnetCommands) return true;
  r.error = "more than " + std::to_string(kMaxTelnetCommands) + " telnet commands";
  return false;
}

// The byte after IAC in the data.
void Command(TelnetReader& r, uint8_t c, std::string& keys) {
  // A doubled 255 is data, so it is not counted as a command.
  if (c == kIac) {
    keys += static_cast<char>(c);
    r.step = TelnetReader::Step::kData;
    return;
  }
  r.step = TelnetReader::Step::kData;
  if (!CountCommand(r)) return;
  if (c >= telnet::kWill) {
    r.verb = c;
    r.step = TelnetReader::Step::kVerb;
  } else if (c == telnet::kSb) {
    r.step = TelnetReader::Step::kSubOption;
  }
  // NOP, GA, AYT, a stray SE and the other commands mean nothing to the door.
}

void SubByte(TelnetReader& r, uint8_t c) {
  // Checked before appending, so `sub` holds at most 64 bytes and a 65th sets the error.
  if (r.sub.size() >= kMaxSubnegotiation) {
    r.error =
        "a telnet subnegotiation longer than " + std::to_string(kMaxSubnegotiation) + " bytes";
    return;
  }
  r.sub += static_cast<char>(c);
}

}  // namespace

void StartTelnetNegotiation(TelnetReader& r, std::string& reply) {
  for (uint8_t option : {telnet::kEcho, telnet::kSga, telnet::kBinary}) {
    r.us[option] = OptionState::kWantYes;
    AppendCommand(reply, telnet::kWill, option);
  }
  for (uint8_t option : {telnet::kSga, telnet::kBinary, telnet::kNaws, telnet::kTtype}) {
    r.him[option] = OptionState::kWantYes;
    AppendCommand(reply, telnet::kDo, option);
  }
}

void FeedTelnet(TelnetReader& r, std::string_view bytes, std::string& keys, std::string& reply) {
  using Step = TelnetReader::Step;
  for (size_t i = 0; i < bytes.size() && r.error.empty(); ++i) {
    uint8_t c = static_cast<uint8_t>(bytes[i]);
    switch (r.step) {
      case Step::kAfterCr:
        r.step = Step::kData;
        // The LF or NUL that completes a CR is swallowed, even when it opens the next read. Other
        // bytes fall through as ordinary data, so CR CR gives two keys and an IAC still starts a
        // command.
        if (c == '\n' || c == '\0') break;
        [[fallthrough]];
      case Step::kData:
        if (c == kIac) {
          r.step = Step::kIac;
        } else {
          keys += static_cast<char>(c);
          if (c == '\r') r.step = Step::kAfterCr;
        }
        break;
      case Step::kIac:
        Command(r, c, keys);
        break;
      case Step::kVerb:
        r.step = Step::kData;
        Negotiate(r, c, reply);
        break;
      case Step::kSubOption:
        r.sub_option = c;
        r.sub.clear();
        r.step = Step::kSub;
        break;
      case Step::kSub:
        if (c == kIac)
          r.step = Step::kSubIac;
        else
          SubByte(r, c);
        break;
      case Step::kSubIac:
        r.step = Step::kSub;
        if (c == kIac) {
          SubByte(r, c);
        } else if (c == telnet::kSe) {
          Subnegotiation(r);
          r.step = Step::kData;
        } else {  // a command inside: the subnegotiation was cut off; the command stands
          // For IAC SB NAWS 0 IAC WILL ECHO, the half-read size is dropped and WILL is handled as
          // if it had come in plain data. Command sets the next step itself.
          r.sub.clear();
          Command(r, c, keys);
        }
        break;
    }
  }
}

bool TelnetSettled(const TelnetReader& r) {
  return r.type_settled && r.size_settled;
}

// An outstanding request does not count: until the client's DO arrives, output keeps the
// non-binary rules.
bool TelnetBinaryOut(const TelnetReader& r) {
  return r.us[telnet::kBinary] == OptionState::kYes;
}
