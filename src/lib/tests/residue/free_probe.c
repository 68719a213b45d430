// A free() interposer for the secret-residue test, loaded with LD_PRELOAD.
// Just before a heap block goes back to the allocator it shows the whole
// block (its usable size) to the hook the watched program installed, then
// fills it with zeros, so a secret left in one block is found once and never
// again in a later owner of the same memory. realloc always moves the block,
// so no shrink in place can hand back a part of it unseen.
#define _GNU_SOURCE
#include <errno.h>
#include <malloc.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

typedef void (*free_probe_hook)(const void* block, size_t size);

extern void* __libc_malloc(size_t size);
extern void __libc_free(void* block);

static _Atomic(free_probe_hook) g_hook = NULL;
static _Thread_local int g_inside = 0;

// Installs `hook` (NULL removes it); called for every freed block from then on.
__attribute__((visibility("default"))) void free_probe_set_hook(free_probe_hook hook) {
  atomic_store(&g_hook, hook);
}

__attribute__((visibility("default"))) void free(void* block) {
  if (block == NULL) return;
  const size_t size = malloc_usable_size(block);
  free_probe_hook hook = atomic_load(&g_hook);
  if (hook != NULL && !g_inside) {
    g_inside = 1;
    hook(block, size);
    g_inside = 0;
  }
  memset(block, 0, size);
  __libc_free(block);
}

__attribute__((visibility("default"))) void* realloc(void* block, size_t size) {
  if (block == NULL) return __libc_malloc(size);
  if (size == 0) {
    free(block);
    return NULL;
  }
  void* moved = __libc_malloc(size);
  if (moved == NULL) return NULL;
  const size_t old = malloc_usable_size(block);
  memcpy(moved, block, old < size ? old : size);
  free(block);
  return moved;
}

__attribute__((visibility("default"))) void* reallocarray(void* block, size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) {
    errno = ENOMEM;
    return NULL;
  }
  return realloc(block, count * size);
}
