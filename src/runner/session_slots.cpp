#include "runner/session_slots.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "runner/system_calls.h"

namespace {

// Longer addresses are compared on this much; no address a door hands on comes near it.
constexpr size_t kAddressBytes = 256;

// One address, one name: the doors hand on addresses as their libraries print them, so an IPv6
// address is put in its one canonical form and an IPv4 one mapped into IPv6 (::ffff:a.b.c.d) is
// counted as a.b.c.d. What is not an address is compared as it is, on kAddressBytes.
std::string CountedAddress(const std::string& address) {
  unsigned char bytes[16];
  char text[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    bool mapped = std::equal(kMapped, kMapped + 12, bytes);
    if (inet_ntop(mapped ? AF_INET : AF_INET6, mapped ? bytes + 12 : bytes, text, sizeof text))
      return text;
  }
  return address.substr(0, kAddressBytes);
}

// Whether the slot `fd` is free: a free one is left locked by this process.
bool TryTake(int fd, const std::string& path) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) ThrowErrno("locking " + path);
  }
  return true;
}

// The address a held slot names.
std::string AddressIn(int fd, const std::string& path) {
  char buffer[kAddressBytes];
  ssize_t n;
  do {
    n = pread(fd, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) ThrowErrno("reading " + path);
  return std::string(buffer, static_cast<size_t>(n));
}

// Makes the taken slot name `address` (empty: none) and hands it on to the program.
void Claim(int fd, const std::string& address, const std::string& path) {
  if (ftruncate(fd, 0) != 0) ThrowErrno("emptying " + path);
  ssize_t n;
  do {
    n = pwrite(fd, address.data(), address.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(address.size())) ThrowErrno("writing " + path);
  int flags = fcntl(fd, F_GETFD);
  if (flags < 0 || fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) != 0) ThrowErrno("handing on " + path);
}

}  // namespace

SessionSlot TakeSessionSlot(const std::string& state, int max_sessions,
                            const std::optional<std::string>& address, int max_per_address) {
  std::string guard_path = state + "/slots/.lock";
  int guard = OpenRegularFile(guard_path, O_RDWR | O_CREAT, 0600);
  SessionSlot taken;
  try {
    LockFile(guard, LOCK_EX, guard_path);
    std::string mine = address ? CountedAddress(*address) : "";
    std::string taken_path;
    int same_address = 0;
    for (int slot = 0; slot < max_sessions; ++slot) {
      std::string path = state + "/slots/" + std::to_string(slot) + ".lock";
      int fd = OpenRegularFile(path, O_RDWR | O_CREAT, 0600);
      try {
        if (TryTake(fd, path)) {
          if (taken.fd < 0) {
            taken.fd = fd;
            taken_path = path;
            continue;
          }
        } else if (address && AddressIn(fd, path) == mine) {
          ++same_address;
        }
      } catch (...) {
        close(fd);
        throw;
      }
      close(fd);  // a free slot beyond the first is let go again
    }
    if (address && same_address >= max_per_address) {
      CloseQuietly(taken.fd);
      taken.refusal = SlotRefusal::kAddressFull;
    } else if (taken.fd < 0) {
      taken.refusal = SlotRefusal::kAllTaken;
    } else {
      Claim(taken.fd, mine, taken_path);
    }
  } catch (...) {
    CloseQuietly(taken.fd);
    close(guard);
    throw;
  }
  if (close(guard) != 0) {
    CloseQuietly(taken.fd);
    ThrowErrno("closing " + guard_path);
  }
  return taken;
}
