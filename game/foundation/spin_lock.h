// The engine's spin lock: a 32-bit word taken from 0 to 1 by compare-and-swap and released by
// storing 0; a waiter sleeps 100 microseconds after every 32nd failed attempt.
#pragma once

#include <cstdint>

void app_spin_lock(uint32_t* word);
void app_spin_unlock(uint32_t* word);

class AppSpinGuard {
  public:
    explicit AppSpinGuard(uint32_t* word) : w_(word) { app_spin_lock(word); }
    ~AppSpinGuard() { app_spin_unlock(w_); }
    AppSpinGuard(const AppSpinGuard&) = delete;
    AppSpinGuard& operator=(const AppSpinGuard&) = delete;

  private:
    uint32_t* w_;
};
