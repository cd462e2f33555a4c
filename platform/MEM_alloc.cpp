// Allocation through malloc with the new-handler retry, and the replacement
// operators.
//
//   The allocation routine
//   Replacement operators
#include "platform/MEM_alloc.h"

#include <cstdlib>
#include <new>

// --- [The allocation routine] ------------------------------------------------
void* MEM_new_tagged(size_t size, const char* /*tag*/, int /*flags*/) {
  // Raising 0 to 1 keeps a zero-size request from returning null: malloc(0) may give null, which
  // this loop would take as a failure.
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    // The handler is read anew on each pass, since a handler may install another one. The loop
    // ends only when malloc succeeds or an exception leaves it, either bad_alloc here or one the
    // handler throws.
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* MEM_new_aligned(size_t size, size_t alignment, const char* /*tag*/, int /*flags*/) {
  if (size == 0) size = 1;
  // Alignments below the pointer size are raised to it, so a new expression with a small
  // align_val_t still gets a pointer-aligned block.
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  // aligned_alloc wants a whole number of alignments.
  size_t rounded = (size + alignment - 1) / alignment * alignment;
  // Example: size 100 with alignment 64 rounds to (163 / 64) * 64 = 128. A size within alignment-1
  // of the top of size_t wraps the sum and gives a rounded value below size, which is refused
  // here.
  if (rounded < size) throw std::bad_alloc();
  for (;;) {
    if (void* p = std::aligned_alloc(alignment, rounded)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

// --- [Replacement operators] -------------------------------------------------
#if VLX_REPLACE_NEW
namespace {
// Any exception from the allocation, bad_alloc or one a new-handler throws, becomes a null return,
// as the nothrow forms require.
void* nothrow_new(size_t size, const char* tag) noexcept {
  try {
    return MEM_new_tagged(size, tag, 0);
  } catch (...) {
    return nullptr;
  }
}
void* nothrow_new_aligned(size_t size, std::align_val_t al, const char* tag) noexcept {
  try {
    return MEM_new_aligned(size, static_cast<size_t>(al), tag, 0);
  } catch (...) {
    return nullptr;
  }
}
}  // namespace

// Every form below goes through the two routines above, so the size-0 rule and the new-handler
// retry apply to all of them.
void* operator new(size_t size) { return MEM_new_tagged(size, "anonymous new", 0); }
void* operator new[](size_t size) { return MEM_new_tagged(size, "anonymous new[]", 0); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return nothrow_new(size, "anonymous new"); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return nothrow_new(size, "anonymous new[]"); }
void* operator new(size_t size, std::align_val_t al) {
  return MEM_new_aligned(size, static_cast<size_t>(al), "anonymous new", 0);
}
void* operator new[](size_t size, std::align_val_t al) {
  return MEM_new_aligned(size, static_cast<size_t>(al), "anonymous new[]", 0);
}
void* operator new(size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return nothrow_new_aligned(size, al, "anonymous new");
}
void* operator new[](size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return nothrow_new_aligned(size, al, "anonymous new[]");
}

// Aligned blocks come from aligned_alloc, which free releases too.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
#endif
