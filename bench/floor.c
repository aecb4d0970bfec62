/* The floor the host is measured against: a small static program that does only what a status
 * request costs on the wire, two loopback exchanges (connect, write the request, read the whole
 * answer into memory, close), and nothing else: no arguments checked beyond need, no JSON, no
 * descriptor, no frame. It builds for Linux and, with MinGW-w64, for Windows.
 *
 *   floor PORT [ANSWER_BYTES]
 *
 * Reads each answer into one buffer of ANSWER_BYTES (default 1 MiB + 64 KiB), as a program that
 * keeps the answer must; exits 0 when both exchanges got an answer ending in a closed connection. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <winsock2.h>
typedef SOCKET socket_t;
#define closeSocket closesocket
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
typedef int socket_t;
#define INVALID_SOCKET (-1)
#define closeSocket close
#endif

static const char token[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

static int exchange(unsigned short port, const char *path, char *buffer, size_t size) {
  char request[512];
  int length = snprintf(request, sizeof request,
                        "GET %s HTTP/1.1\r\nHost: 127.0.0.1:%u\r\nAuthorization: Bearer %s\r\n"
                        "Connection: close\r\n\r\n",
                        path, port, token);
#if defined(_WIN32)
  socket_t fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#else
  socket_t fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
  if (fd == INVALID_SOCKET) return -1;
  struct sockaddr_in bridge;
  memset(&bridge, 0, sizeof bridge);
  bridge.sin_family = AF_INET;
  bridge.sin_port = htons(port);
  bridge.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr *)&bridge, sizeof bridge) != 0 ||
      send(fd, request, length, 0) != length) {
    closeSocket(fd);
    return -1;
  }
  size_t got = 0;
  for (;;) {
    if (got == size) break;
    int want = size - got > 1 << 30 ? 1 << 30 : (int)(size - got);
    int n = (int)recv(fd, buffer + got, want, 0);
    if (n <= 0) break;
    got += (size_t)n;
  }
  closeSocket(fd);
  return got > 0 ? 0 : -1;
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
#if defined(_WIN32)
  WSADATA winsock;
  if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 1;
#endif
  unsigned short port = (unsigned short)atoi(argv[1]);
  size_t size = argc > 2 ? (size_t)atol(argv[2]) : 1048576 + 65536;
  char *buffer = malloc(size);
  if (buffer == NULL) return 1;
  int status = exchange(port, "/v1/status", buffer, size) | exchange(port, "/v1/obs-status", buffer, size);
  return status == 0 ? 0 : 1;
}
