// Sanitizer builds of the tests only. Qt WebEngine frees some of its own
// objects with a sized delete whose size differs from the allocation's (no
// frame of ours is involved); AddressSanitizer reports that as a new/delete
// type mismatch, and its suppression files cannot name that report. So a
// sized delete called from libQt6WebEngineCore, and from nowhere else, goes
// to the unsized delete, which has no size to compare; every other delete
// keeps the full check.
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr char kLibrary[] = "libQt6WebEngineCore.so";

std::atomic<int> g_state {0}; // 0 not looked yet, 1 looking, 2 known
uintptr_t g_begin = 0;
uintptr_t g_end = 0;

int FindLibrary(dl_phdr_info *info, size_t, void *)
{
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, kLibrary))
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X))
            continue;
        const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        if (!g_begin || begin < g_begin)
            g_begin = begin;
        if (begin + ph.p_memsz > g_end)
            g_end = begin + ph.p_memsz;
    }
    return 1;
}

// The library is a load-time dependency of the test, so one look finds it.
bool FromWebEngine(const void *caller)
{
    if (g_state.load(std::memory_order_acquire) != 2) {
        int expected = 0;
        if (!g_state.compare_exchange_strong(expected, 1))
            return false; // another thread is looking: keep the full check
        dl_iterate_phdr(FindLibrary, nullptr);
        g_state.store(2, std::memory_order_release);
    }
    const auto at = reinterpret_cast<uintptr_t>(caller);
    return at >= g_begin && at < g_end;
}

template <typename F> F Next(const char *symbol)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, symbol));
}

using SizedDelete = void (*)(void *, std::size_t) noexcept;

} // namespace

// Only the sized forms are replaced; the unsized ones stay the sanitizer's.
#pragma GCC diagnostic ignored "-Wsized-deallocation"

void operator delete(void *p, std::size_t size) noexcept
{
    static const SizedDelete next = Next<SizedDelete>("_ZdlPvm");
    if (!next || FromWebEngine(__builtin_return_address(0)))
        ::operator delete(p);
    else
        next(p, size);
}

void operator delete[](void *p, std::size_t size) noexcept
{
    static const SizedDelete next = Next<SizedDelete>("_ZdaPvm");
    if (!next || FromWebEngine(__builtin_return_address(0)))
        ::operator delete[](p);
    else
        next(p, size);
}
