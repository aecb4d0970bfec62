// The host's memory: one arena for the run, handed out in order and given back all at once when
// the process ends. A run serves one message and ends, and what it gives back before then (a
// text of a catalogue entry, say, of which a status answer brings a thousand) it never wants
// again, so nothing small is given back piece by piece. Blocks too large for the arena (a
// window grown for a long value, the response itself), and everything once the arena is used
// up, are the C library's as usual. Only the host links this, and not under the sanitizers,
// which need to see each block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t arenaSize = std::size_t{1} << 20;
// Larger blocks (a window grown for a long value, the response) are few, and given back while
// the run goes on.
constexpr std::size_t largestInArena = std::size_t{64} << 10;

// Untouched, it takes no memory.
alignas(std::max_align_t) unsigned char arena[arenaSize];
std::size_t used = 0;

bool inArena(const void* block) {
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  const auto start = reinterpret_cast<std::uintptr_t>(arena);
  return at >= start && at < start + arenaSize;
}

void* fromArena(std::size_t size, std::size_t alignment) noexcept {
  if (size > largestInArena) return nullptr;
  const std::size_t at = (used + alignment - 1) & ~(alignment - 1);
  if (at + size > arenaSize) return nullptr;
  used = at + size;
  return arena + at;
}

void* take(std::size_t size) noexcept {
  if (void* block = fromArena(size, alignof(std::max_align_t))) return block;
  return std::malloc(size == 0 ? 1 : size);
}

void give(void* block) noexcept {
  if (!inArena(block)) std::free(block);
}

// A block of a larger alignment than malloc's, outside the arena, keeps what malloc gave just
// before itself.
void* takeAligned(std::size_t size, std::align_val_t alignment) noexcept {
  const auto align = static_cast<std::size_t>(alignment);
  if (void* block = fromArena(size, align)) return block;
  void* const raw = std::malloc(size + align + sizeof(void*));
  if (raw == nullptr) return nullptr;
  const std::uintptr_t at =
      (reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*) + align - 1) & ~(align - 1);
  reinterpret_cast<void**>(at)[-1] = raw;
  return reinterpret_cast<void*>(at);
}

void giveAligned(void* block) noexcept {
  if (block != nullptr && !inArena(block)) std::free(static_cast<void**>(block)[-1]);
}

void* orThrow(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return orThrow(take(size)); }
void* operator new[](std::size_t size) { return orThrow(take(size)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return orThrow(takeAligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return orThrow(takeAligned(size, alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return takeAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return takeAligned(size, alignment);
}

void operator delete(void* block) noexcept { give(block); }
void operator delete[](void* block) noexcept { give(block); }
void operator delete(void* block, std::size_t) noexcept { give(block); }
void operator delete[](void* block, std::size_t) noexcept { give(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { give(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { give(block); }
void operator delete(void* block, std::align_val_t) noexcept { giveAligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { giveAligned(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { giveAligned(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  giveAligned(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  giveAligned(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  giveAligned(block);
}
