// Inside the plt_ layer: one call made the way translated code makes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/core/hostfn.h"

namespace plt_internal {

// The calling guest thread's register record, or the test thread's; fatal on any other thread.
Cpu* cpu_for(const char* call);
// The runtime's override of a guest symbol; fatal when there is none.
GuestFn override_fn(const char* sym, const char* call);
// A recorder of traced calls is set (details worth formatting).
bool trace_on();

// One call made the way translated code makes it: arguments in x0.., scratch memory below the
// guest stack pointer, the result in x0. The registers and sp are as before once it ends.
class Call {
  public:
    explicit Call(Cpu* c) : c_(c), sp_(c->sp), top_(c->sp & ~15ull) { memcpy(saved_, c->x, sizeof saved_); }
    explicit Call(const char* name) : Call(cpu_for(name)) {}
    ~Call() {
        memcpy(c_->x, saved_, sizeof saved_);
        c_->sp = sp_;
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Cpu* cpu() { return c_; }
    uint64_t& x(int i) { return c_->x[i]; }

    // n bytes of the guest stack, 16-aligned, zeroed.
    uint64_t reserve(size_t n) {
        top_ = (top_ - n) & ~15ull;
        memset((void*)top_, 0, n);
        return top_;
    }
    // A copy of a text on the guest stack; 0 for null or for a text longer than max.
    uint64_t text(const char* s, size_t max) {
        if (!s) return 0;
        size_t n = strnlen(s, max + 1);
        if (n > max) return 0;
        uint64_t a = reserve(n + 1);
        memcpy((void*)a, s, n);
        return a;
    }
    uint64_t load(uint64_t a) {
        uint64_t v;
        memcpy(&v, (const void*)a, 8);
        return v;
    }

    void svc(uint32_t number);
    // An override as a host call: the core is given away around blocking ones, and the thread's
    // host-call depth counts it as translated code's calls are counted.
    void host(GuestFn fn, bool blocking);

  private:
    Cpu* c_;
    uint64_t sp_, top_;
    uint64_t saved_[31];
};

}  // namespace plt_internal
