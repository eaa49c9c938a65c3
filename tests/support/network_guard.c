// Keeps a program that a test starts on this machine. Loaded with LD_PRELOAD, it stands in front of
// the C library's ways out: connect(), sendto(), sendmsg() and sendmmsg() to an IPv4 or IPv6
// address outside the loopback range are refused with ECONNREFUSED, and name look-ups
// (getaddrinfo(), gethostbyname() and its variants) of anything but a local name or a numeric
// address are refused with EAI_FAIL / HOST_NOT_FOUND before a DNS query is sent. Each refusal is
// appended as one line to the file named by TAMBERLY_NETWORK_GUARD_LOG (to standard error when it
// is not set), so the test can fail and show what the program tried:
//
//   tamberly[4711] connect 203.0.113.7:443
//   tamberly[4711] getaddrinfo updates.example.org
//
// Unix sockets (X11, D-Bus, PulseAudio), netlink and every loopback address pass unchanged. The
// variables are inherited, so the program's children (WebKit's processes) are guarded too. What
// bypasses the C library (raw system calls, statically linked programs) is not seen.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#define GUARD_EXPORT __attribute__((visibility("default")))

static const char* const kLogVariable = "TAMBERLY_NETWORK_GUARD_LOG";

static void record(const char* format, ...) {
  char line[512];
  int length = snprintf(line, sizeof line, "%s[%ld] ", program_invocation_short_name, (long)getpid());
  if (length < 0 || (size_t)length >= sizeof line) return;
  va_list arguments;
  va_start(arguments, format);
  const int rest = vsnprintf(line + length, sizeof line - (size_t)length - 1, format, arguments);
  va_end(arguments);
  if (rest < 0) return;
  length += rest;
  if ((size_t)length > sizeof line - 2) length = (int)sizeof line - 2;
  line[length++] = '\n';

  // One write per line on an O_APPEND descriptor: lines of concurrent threads and processes never mix.
  const char* path = getenv(kLogVariable);
  int fd = 2;
  if (path != NULL && path[0] != '\0') fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line, (size_t)length);
  (void)ignored;
  if (fd != 2) close(fd);
}

static int is_loopback_ipv4(const struct in_addr* address) {
  return (ntohl(address->s_addr) >> 24) == 127;
}

// True for an address that leaves the machine: IPv4 outside 127.0.0.0/8, IPv6 other than ::1 and
// the IPv4-mapped loopback range. Other families (Unix sockets, netlink, AF_UNSPEC) stay local.
static int is_outside(const struct sockaddr* address, socklen_t length) {
  if (address == NULL) return 0;
  if (address->sa_family == AF_INET && length >= (socklen_t)sizeof(struct sockaddr_in)) {
    return !is_loopback_ipv4(&((const struct sockaddr_in*)address)->sin_addr);
  }
  if (address->sa_family == AF_INET6 && length >= (socklen_t)sizeof(struct sockaddr_in6)) {
    const struct in6_addr* v6 = &((const struct sockaddr_in6*)address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(v6)) return 0;
    if (IN6_IS_ADDR_V4MAPPED(v6)) return !is_loopback_ipv4((const struct in_addr*)&v6->s6_addr[12]);
    return 1;
  }
  return 0;
}

static void describe(const struct sockaddr* address, char* text, size_t size) {
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (address->sa_family == AF_INET) {
    const struct sockaddr_in* v4 = (const struct sockaddr_in*)address;
    inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    port = ntohs(v4->sin_port);
    snprintf(text, size, "%s:%u", host, port);
  } else {
    const struct sockaddr_in6* v6 = (const struct sockaddr_in6*)address;
    inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    port = ntohs(v6->sin6_port);
    snprintf(text, size, "[%s]:%u", host, port);
  }
}

// Records the attempt and refuses it when `address` leaves the machine; 0 when it may go ahead.
static int refuse_outside(const char* call, const struct sockaddr* address, socklen_t length) {
  if (!is_outside(address, length)) return 0;
  char destination[INET6_ADDRSTRLEN + 16];
  describe(address, destination, sizeof destination);
  record("%s %s", call, destination);
  errno = ECONNREFUSED;
  return 1;
}

// A name that is answered on this machine without a query: none (a passive or loopback look-up),
// a numeric address, or localhost and its spellings.
static int is_local_name(const char* name) {
  if (name == NULL || name[0] == '\0') return 1;
  struct in_addr v4;
  struct in6_addr v6;
  if (inet_aton(name, &v4) != 0 || inet_pton(AF_INET6, name, &v6) == 1) return 1;
  static const char* const kLocalNames[] = {"localhost", "localhost.", "localhost.localdomain", "ip6-localhost",
                                            "ip6-loopback"};
  for (size_t i = 0; i < sizeof kLocalNames / sizeof kLocalNames[0]; ++i) {
    if (strcasecmp(name, kLocalNames[i]) == 0) return 1;
  }
  const size_t length = strlen(name);
  static const char kLocalSuffix[] = ".localhost";
  const size_t suffix = sizeof kLocalSuffix - 1;
  return length > suffix && strcasecmp(name + length - suffix, kLocalSuffix) == 0;
}

static int refuse_lookup(const char* call, const char* name) {
  if (is_local_name(name)) return 0;
  record("%s %s", call, name);
  return 1;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

GUARD_EXPORT int connect(int fd, const struct sockaddr* address, socklen_t length) {
  if (refuse_outside("connect", address, length)) return -1;
  return NEXT(connect)(fd, address, length);
}

GUARD_EXPORT ssize_t sendto(int fd, const void* data, size_t size, int flags, const struct sockaddr* address,
                            socklen_t length) {
  if (refuse_outside("sendto", address, length)) return -1;
  return NEXT(sendto)(fd, data, size, flags, address, length);
}

GUARD_EXPORT ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
  if (message != NULL && refuse_outside("sendmsg", message->msg_name, message->msg_namelen)) return -1;
  return NEXT(sendmsg)(fd, message, flags);
}

GUARD_EXPORT int sendmmsg(int fd, struct mmsghdr* messages, unsigned int count, int flags) {
  for (unsigned int i = 0; messages != NULL && i < count; ++i) {
    const struct msghdr* message = &messages[i].msg_hdr;
    if (refuse_outside("sendmmsg", message->msg_name, message->msg_namelen)) return -1;
  }
  return NEXT(sendmmsg)(fd, messages, count, flags);
}

GUARD_EXPORT int getaddrinfo(const char* name, const char* service, const struct addrinfo* hints,
                             struct addrinfo** result) {
  const int numeric_only = hints != NULL && (hints->ai_flags & AI_NUMERICHOST) != 0;
  if (!numeric_only && refuse_lookup("getaddrinfo", name)) return EAI_FAIL;
  return NEXT(getaddrinfo)(name, service, hints, result);
}

GUARD_EXPORT struct hostent* gethostbyname(const char* name) {
  if (refuse_lookup("gethostbyname", name)) {
    h_errno = HOST_NOT_FOUND;
    return NULL;
  }
  return NEXT(gethostbyname)(name);
}

GUARD_EXPORT struct hostent* gethostbyname2(const char* name, int family) {
  if (refuse_lookup("gethostbyname2", name)) {
    h_errno = HOST_NOT_FOUND;
    return NULL;
  }
  return NEXT(gethostbyname2)(name, family);
}

GUARD_EXPORT int gethostbyname_r(const char* name, struct hostent* entry, char* buffer, size_t size,
                                 struct hostent** result, int* error) {
  if (refuse_lookup("gethostbyname_r", name)) {
    *result = NULL;
    *error = HOST_NOT_FOUND;
    return 0;
  }
  return NEXT(gethostbyname_r)(name, entry, buffer, size, result, error);
}

GUARD_EXPORT int gethostbyname2_r(const char* name, int family, struct hostent* entry, char* buffer, size_t size,
                                  struct hostent** result, int* error) {
  if (refuse_lookup("gethostbyname2_r", name)) {
    *result = NULL;
    *error = HOST_NOT_FOUND;
    return 0;
  }
  return NEXT(gethostbyname2_r)(name, family, entry, buffer, size, result, error);
}
