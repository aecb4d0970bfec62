/* The floor a refused caller is measured against: a small static program that does only what
 * refusing one costs, finding the manifest beside itself, reading it and writing one framed
 * answer (the length, then the body, in two writes), and nothing else: no JSON, no origin
 * check.
 *
 *   manifest_floor ORIGIN
 *
 * Reads <its own folder>/com.okomari.brenvale.json; exits 0 when it could. */
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

static const char answer[] = "{\"ok\":false,\"message\":\"Extension is not registered for this host.\"}";

int main(int argc, char **argv) {
  (void)argv;  /* the origin: refused whatever it is */
  if (argc < 2) return 2;
  char path[PATH_MAX + 64];
  ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
  if (length <= 0) return 1;
  while (length > 0 && path[length - 1] != '/') --length;
  strcpy(path + length, "com.okomari.brenvale.json");
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  char manifest[16385];
  ssize_t got = read(fd, manifest, sizeof manifest);
  close(fd);
  if (got <= 0) return 1;
  uint32_t size = sizeof answer - 1;
  unsigned char prefix[4] = {size & 0xFF, (size >> 8) & 0xFF, (size >> 16) & 0xFF, size >> 24};
  if (write(1, prefix, 4) != 4 || write(1, answer, size) != (ssize_t)size) return 1;
  return 0;
}
