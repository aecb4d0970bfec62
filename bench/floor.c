/* The floor the host is measured against: a small static program that does only what a status
 * request costs on the wire, two loopback exchanges (connect, write the request, read the whole
 * answer into memory, close), and nothing else: no arguments checked beyond need, no JSON, no
 * descriptor, no frame.
 *
 *   floor PORT [ANSWER_BYTES]
 *
 * Reads each answer into one buffer of ANSWER_BYTES (default 1 MiB + 64 KiB), as a program that
 * keeps the answer must; exits 0 when both exchanges got an answer ending in a closed connection. */
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static const char token[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

static int exchange(unsigned short port, const char *path, char *buffer, size_t size) {
  char request[512];
  int length = snprintf(request, sizeof request,
                        "GET %s HTTP/1.1\r\nHost: 127.0.0.1:%u\r\nAuthorization: Bearer %s\r\n"
                        "Connection: close\r\n\r\n",
                        path, port, token);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_in bridge;
  memset(&bridge, 0, sizeof bridge);
  bridge.sin_family = AF_INET;
  bridge.sin_port = htons(port);
  bridge.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr *)&bridge, sizeof bridge) != 0 ||
      write(fd, request, (size_t)length) != length) {
    close(fd);
    return -1;
  }
  size_t got = 0;
  for (;;) {
    if (got == size) break;
    ssize_t n = read(fd, buffer + got, size - got);
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(fd);
  return got > 0 ? 0 : -1;
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  unsigned short port = (unsigned short)atoi(argv[1]);
  size_t size = argc > 2 ? (size_t)atol(argv[2]) : 1048576 + 65536;
  char *buffer = malloc(size);
  if (buffer == NULL) return 1;
  int status = exchange(port, "/v1/status", buffer, size) | exchange(port, "/v1/obs-status", buffer, size);
  return status == 0 ? 0 : 1;
}
