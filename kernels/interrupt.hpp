// Polling for an interruption from long loops: a kernel counts its work and, every few
// milliseconds of it, calls the hook the caller installed (which may throw to stop the kernel).
// Kernels stay free of Python: the frame installs a hook that checks the interpreter's signals.
#pragma once

#include <cstddef>

namespace evo::interrupt {

// Set once per module by the frame; throws when a signal handler raised an exception.
inline void (*hook)() = nullptr;

// Between the passes of a long kernel, each at most a fraction of a second.
inline void check() {
    if (hook) hook();
}

// Counts work units (for example rows, each costing up to a few tens of microseconds) and calls
// the hook after every `every` of them.
class Poll {
public:
    explicit Poll(std::size_t every = 64) : every_(every), left_(every) {}
    void tick(std::size_t units = 1) {
        if (units < left_) {
            left_ -= units;
            return;
        }
        left_ = every_;
        if (hook) hook();
    }

private:
    std::size_t every_, left_;
};

}  // namespace evo::interrupt
