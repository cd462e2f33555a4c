// The system's one allocation routine. The replacement operator new and
// delete family (every form the library declares, sized and aligned ones
// included) lives in MEM_alloc.cpp and is built unless VLX_REPLACE_NEW is
// off (the sanitizer tree, whose runtime brings its own allocator).
//
// Linking: the program and the tests link platform as a static library, so
// MEM_alloc.o would be taken only for a symbol someone needs; the platform
// target therefore asks the linker for MEM_new_tagged (--undefined), which
// brings the whole object, operators included, into every program.
#pragma once
#include <cstddef>

// Never null: a size of 0 is taken as 1; when malloc fails the installed
// new-handler runs and malloc is tried again; without a handler
// std::bad_alloc is thrown. The tag and the flags are not used.
void* MEM_new_tagged(size_t size, const char* tag, int flags);
// As MEM_new_tagged for an alignment above the default one.
void* MEM_new_aligned(size_t size, size_t alignment, const char* tag, int flags);
