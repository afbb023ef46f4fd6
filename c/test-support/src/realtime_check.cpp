/*
 * Interposes the C library's allocation, locking, waiting and sleeping functions, so that a test
 * can see whether code meant to run in real time calls them. Each replacement first notes the
 * call, which counts only if the calling thread has switched watching on, and then forwards to the
 * real function. Allocator calls forward to the C library's internal entry points, while the
 * others look up the next definition by name once and keep the pointer. The switch belongs to one
 * thread, but the totals are shared by the whole process.
 */
#include "test_support/realtime_check.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// The C library's own allocator entry points, which the replacements below forward to (dlsym
// cannot be used for these: it allocates itself).
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace test_support {

namespace {

// The executable's own thread-local: initial-exec, so reading it never allocates.
thread_local bool watching = false;
// Nothing sets these back to zero, so a test takes counts() before and after the code it checks
// and compares the two. Calls from every watched thread end up in the same totals.
std::atomic<std::uint64_t> allocation_count{0};
std::atomic<std::uint64_t> lock_wait_count{0};
std::atomic<std::uint64_t> sleep_count{0};
std::atomic<std::uint64_t> contended_count{0};

// Relaxed order is enough here: the increment itself is atomic, and no other data is published
// through the counter.
void note_allocation() noexcept {
    if (watching)
        allocation_count.fetch_add(1, std::memory_order_relaxed);
}
void note_lock_wait() noexcept {
    if (watching)
        lock_wait_count.fetch_add(1, std::memory_order_relaxed);
}
bool watching_now() noexcept {
    return watching;
}
// Does not look at the watching flag itself; its caller must have done so, as pthread_mutex_lock
// does.
void note_contended_lock() noexcept {
    contended_count.fetch_add(1, std::memory_order_relaxed);
}
void note_sleep() noexcept {
    if (watching)
        sleep_count.fetch_add(1, std::memory_order_relaxed);
}

// RTLD_NEXT searches the objects after this one in the lookup order. A plain lookup by name could
// find the replacement itself, which would then call itself without end.
template <class F> F next(const char* name) noexcept {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

// A plain flag, not a depth: after two calls with true, a single false stops the counting. It has
// to be called on the thread that is to be watched.
void watch_this_thread(bool on) noexcept {
    watching = on;
}

Counts counts() noexcept {
    // The four totals are loaded one after another, so they form one consistent picture only while
    // no watched thread is running.
    return {allocation_count.load(), lock_wait_count.load(), sleep_count.load(),
            contended_count.load()};
}

} // namespace test_support

using test_support::next;
using test_support::note_allocation;
using test_support::note_contended_lock;
using test_support::note_lock_wait;
using test_support::note_sleep;
using test_support::watching_now;

extern "C" {

void* malloc(std::size_t size) {
    note_allocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    note_allocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    note_allocation();
    return __libc_realloc(p, size);
}
// Releasing memory counts as an allocator call as well, so a malloc and its free add two to
// allocations. A null pointer is not counted because freeing it does nothing.
void free(void* p) {
    if (p != nullptr)
        note_allocation();
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) {
    note_allocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    note_allocation();
    return __libc_memalign(alignment, size);
}
// Failure is reported through the return value and not errno, and *out is written only on success.
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    note_allocation();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m) {
    static const auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    // Looked up with the other, on the first lock, which is never a watched one.
    static const auto try_real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
    // Counted before it is known whether the thread must wait, so lock_waits also includes locks
    // that were free. One watched lock on a free mutex and one on a mutex held by another thread
    // give lock_waits 2 and contended_locks 1.
    note_lock_wait();
    if (watching_now()) {
        // Whether the lock really made this thread wait: it did when it was taken.
        if (try_real(m) == 0)
            return 0;
        note_contended_lock();
    }
    return real(m);
}
int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t) {
    static const auto real =
        next<int (*)(pthread_mutex_t*, const struct timespec*)>("pthread_mutex_timedlock");
    note_lock_wait();
    return real(m, t);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    static const auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    note_lock_wait();
    return real(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    static const auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    note_lock_wait();
    return real(l);
}
int pthread_spin_lock(pthread_spinlock_t* l) {
    static const auto real = next<int (*)(pthread_spinlock_t*)>("pthread_spin_lock");
    note_lock_wait();
    return real(l);
}
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
    static const auto real = next<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
    note_lock_wait();
    return real(c, m);
}
int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t) {
    static const auto real =
        next<int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*)>(
            "pthread_cond_timedwait");
    note_lock_wait();
    return real(c, m, t);
}
int pthread_join(pthread_t thread, void** result) {
    static const auto real = next<int (*)(pthread_t, void**)>("pthread_join");
    note_lock_wait();
    return real(thread, result);
}
int sem_wait(sem_t* s) {
    static const auto real = next<int (*)(sem_t*)>("sem_wait");
    note_lock_wait();
    return real(s);
}
int sem_timedwait(sem_t* s, const struct timespec* t) {
    static const auto real = next<int (*)(sem_t*, const struct timespec*)>("sem_timedwait");
    note_lock_wait();
    return real(s, t);
}

// The synthesizer's support library locks with its own mutexes (futexes underneath), so its
// lock calls are counted too. Their arguments are opaque here.
void g_mutex_lock(void* m) {
    // The static is initialised on the first call, once even if several threads arrive together;
    // later calls reuse the pointer without another lookup.
    static const auto real = next<void (*)(void*)>("g_mutex_lock");
    note_lock_wait();
    real(m);
}
void g_rec_mutex_lock(void* m) {
    static const auto real = next<void (*)(void*)>("g_rec_mutex_lock");
    note_lock_wait();
    real(m);
}
void g_cond_wait(void* c, void* m) {
    static const auto real = next<void (*)(void*, void*)>("g_cond_wait");
    note_lock_wait();
    real(c, m);
}
void g_usleep(unsigned long us) {
    // If the real function sleeps by calling one of the replaced functions below, that inner call
    // is counted too, so one sleep can add more than one.
    static const auto real = next<void (*)(unsigned long)>("g_usleep");
    note_sleep();
    real(us);
}

int nanosleep(const struct timespec* t, struct timespec* rest) {
    static const auto real = next<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    note_sleep();
    return real(t, rest);
}
int clock_nanosleep(clockid_t clock, int flags, const struct timespec* t, struct timespec* rest) {
    static const auto real =
        next<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>("clock_nanosleep");
    note_sleep();
    return real(clock, flags, t, rest);
}
int usleep(useconds_t us) {
    static const auto real = next<int (*)(useconds_t)>("usleep");
    note_sleep();
    return real(us);
}
unsigned int sleep(unsigned int seconds) {
    static const auto real = next<unsigned int (*)(unsigned int)>("sleep");
    note_sleep();
    return real(seconds);
}

} // extern "C"

// operator new and delete go through malloc and free above, so they are counted there.
void* operator new(std::size_t size) {
    // A request for zero bytes asks for one, because malloc(0) may return null, which would be
    // mistaken here for running out of memory.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The nothrow forms pass a null result on to the caller instead of throwing.
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    void* p = nullptr;
    // This reaches the replacement above, which counts the request once and forwards straight to
    // the C library's entry point.
    if (posix_memalign(&p, static_cast<std::size_t>(align), size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return operator new(size, align);
}
#include "free_deletes.inl"
