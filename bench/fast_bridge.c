/* A bridge that answers as fast as loopback allows, for the benchmarks: fixed answers, read
 * from files once, no token check, one connection at a time.
 *
 *   fast_bridge STATUS_BODY_FILE PROBE_BODY_FILE PORT_FILE
 *
 * Listens on a free port of 127.0.0.1, writes the port number into PORT_FILE, and answers
 * GET /v1/status with the first file and any other request with the second, each with
 * Content-Length and Connection: close, until it is sent SIGTERM. */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

struct answer {
  char *bytes;
  size_t size;
};

static struct answer load(const char *path) {
  struct answer a = {0, 0};
  FILE *file = fopen(path, "rb");
  if (file == NULL) {
    perror(path);
    exit(1);
  }
  fseek(file, 0, SEEK_END);
  long body = ftell(file);
  fseek(file, 0, SEEK_SET);
  char head[256];
  int headSize = snprintf(head, sizeof head,
                          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                          "Content-Length: %ld\r\nConnection: close\r\n\r\n",
                          body);
  a.size = (size_t)headSize + (size_t)body;
  a.bytes = malloc(a.size);
  memcpy(a.bytes, head, (size_t)headSize);
  if (fread(a.bytes + headSize, 1, (size_t)body, file) != (size_t)body) exit(1);
  fclose(file);
  return a;
}

static int writeAll(int fd, const char *bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n <= 0) return -1;
    bytes += n;
    size -= (size_t)n;
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: fast_bridge STATUS_BODY_FILE PROBE_BODY_FILE PORT_FILE\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  struct answer status = load(argv[1]);
  struct answer probe = load(argv[2]);

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, (struct sockaddr *)&address, sizeof address) != 0 || listen(listener, 64) != 0 ||
      getsockname(listener, (struct sockaddr *)&address, &length) != 0) {
    perror("listen");
    return 1;
  }
  FILE *portFile = fopen(argv[3], "w");
  if (portFile == NULL) return 1;
  fprintf(portFile, "%u\n", ntohs(address.sin_port));
  fclose(portFile);

  char request[8192];
  for (;;) {
    int fd = accept(listener, NULL, NULL);
    if (fd < 0) continue;
    size_t got = 0;
    while (got < sizeof request - 1) {
      ssize_t n = read(fd, request + got, sizeof request - 1 - got);
      if (n <= 0) break;
      got += (size_t)n;
      request[got] = '\0';
      if (strstr(request, "\r\n\r\n") != NULL) break;
    }
    request[got] = '\0';
    const struct answer *chosen = strncmp(request, "GET /v1/status ", 15) == 0 ? &status : &probe;
    writeAll(fd, chosen->bytes, chosen->size);
    close(fd);
  }
}
