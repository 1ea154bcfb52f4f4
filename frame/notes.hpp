// Notes (PEP 678) on an operator's pending exception that say how to fix a common mistake in
// the arguments: a list or DataFrame for an array, a one-dimensional column, an empty archive
// written np.array([]), an array in a number's place. The exception itself is kept as it is.
#pragma once

#include "frame/operator.hpp"

namespace evo {

// Adds the notes for this call's arguments (Python 3.11 and later; nothing before).
void add_argument_notes(const Module& m, PyObject* args, PyObject* kwargs) noexcept;

}  // namespace evo
