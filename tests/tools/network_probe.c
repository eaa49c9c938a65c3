// network_probe: tries one way of reaching the network and says how it went, for the tests of the
// network guard (tests/support/network_guard.c).
//
//   network_probe connect|sendto|sendmsg|sendmmsg ADDRESS PORT   TCP connect / UDP datagram to a numeric address
//   network_probe getaddrinfo|gethostbyname NAME                 a name look-up
//   network_probe loopback ADDRESS                               connect to a listener of its own on ADDRESS
//   network_probe unix                                           connect to a Unix-socket listener of its own
//
// Prints "ok", "error E..." (the errno's name) or "lookup EAI_..." / "lookup HOST_NOT_FOUND".
// Exit status 0 when it could try, 2 on a usage error.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static int usage(void) {
  fputs(
      "usage: network_probe connect|sendto|sendmsg|sendmmsg ADDRESS PORT | getaddrinfo|gethostbyname NAME |"
      " loopback ADDRESS | unix\n",
      stderr);
  return 2;
}

static int outcome(int result) {
  if (result < 0) {
    printf("error %s\n", strerrorname_np(errno));
  } else {
    puts("ok");
  }
  return 0;
}

// ADDRESS and PORT as a socket address; its length, or 0 when ADDRESS is not numeric.
static socklen_t parse_address(const char* text, const char* port, struct sockaddr_storage* address) {
  memset(address, 0, sizeof *address);
  struct sockaddr_in* v4 = (struct sockaddr_in*)address;
  struct sockaddr_in6* v6 = (struct sockaddr_in6*)address;
  if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons((unsigned short)atoi(port));
    return sizeof *v4;
  }
  if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons((unsigned short)atoi(port));
    return sizeof *v6;
  }
  return 0;
}

static int send_datagram(const char* how, const struct sockaddr_storage* address, socklen_t length) {
  const int fd = socket(address->ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return outcome(-1);
  char byte = 0;
  struct iovec data = {.iov_base = &byte, .iov_len = 1};
  struct msghdr message = {.msg_name = (void*)address, .msg_namelen = length, .msg_iov = &data, .msg_iovlen = 1};
  int result = -1;
  if (strcmp(how, "sendto") == 0) {
    result = (int)sendto(fd, &byte, 1, 0, (const struct sockaddr*)address, length);
  } else if (strcmp(how, "sendmsg") == 0) {
    result = (int)sendmsg(fd, &message, 0);
  } else {
    struct mmsghdr messages = {.msg_hdr = message};
    result = sendmmsg(fd, &messages, 1, 0);
  }
  const int saved = errno;
  close(fd);
  errno = saved;
  return outcome(result);
}

static int connect_to(const struct sockaddr_storage* address, socklen_t length) {
  const int fd = socket(address->ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return outcome(-1);
  const int result = connect(fd, (const struct sockaddr*)address, length);
  const int saved = errno;
  close(fd);
  errno = saved;
  return outcome(result);
}

// Listens on `address` (port 0: any) and connects to the listener.
static int connect_to_own_listener(struct sockaddr_storage* address, socklen_t length) {
  const int listener = socket(address->ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, (struct sockaddr*)address, length) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, (struct sockaddr*)address, &length) != 0) {
    return outcome(-1);
  }
  const int result = connect_to(address, length);
  close(listener);
  return result;
}

static int look_up(const char* how, const char* name) {
  if (strcmp(how, "getaddrinfo") == 0) {
    struct addrinfo* found = NULL;
    const struct addrinfo hints = {.ai_family = AF_UNSPEC, .ai_socktype = SOCK_STREAM};
    const int code = getaddrinfo(name, "443", &hints, &found);
    if (found != NULL) freeaddrinfo(found);
    if (code == 0) {
      puts("ok");
    } else {
      printf("lookup %s\n", code == EAI_FAIL ? "EAI_FAIL" : code == EAI_NONAME ? "EAI_NONAME" : gai_strerror(code));
    }
    return 0;
  }
  const struct hostent* entry = gethostbyname(name);
  if (entry != NULL) {
    puts("ok");
  } else {
    printf("lookup %s\n", h_errno == HOST_NOT_FOUND ? "HOST_NOT_FOUND" : hstrerror(h_errno));
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* how = argv[1];
  if (strcmp(how, "unix") == 0 && argc == 2) {
    // An abstract name: nothing to clean up afterwards.
    struct sockaddr_storage storage;
    memset(&storage, 0, sizeof storage);
    struct sockaddr_un* address = (struct sockaddr_un*)&storage;
    address->sun_family = AF_UNIX;
    const int length =
        snprintf(address->sun_path + 1, sizeof address->sun_path - 1, "network-probe-%ld", (long)getpid());
    return connect_to_own_listener(&storage, (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + length));
  }
  if ((strcmp(how, "getaddrinfo") == 0 || strcmp(how, "gethostbyname") == 0) && argc == 3) return look_up(how, argv[2]);
  struct sockaddr_storage address;
  if (strcmp(how, "loopback") == 0 && argc == 3) {
    const socklen_t length = parse_address(argv[2], "0", &address);
    return length == 0 ? usage() : connect_to_own_listener(&address, length);
  }
  if (argc != 4) return usage();
  const socklen_t length = parse_address(argv[2], argv[3], &address);
  if (length == 0) return usage();
  if (strcmp(how, "connect") == 0) return connect_to(&address, length);
  if (strcmp(how, "sendto") == 0 || strcmp(how, "sendmsg") == 0 || strcmp(how, "sendmmsg") == 0) {
    return send_datagram(how, &address, length);
  }
  return usage();
}
