// A library piece of C++20 that not every standard library has yet (emscripten's libc++ lacks it), the
// standard's own wherever the library has it.
#pragma once

#include <cstddef>
#include <memory>
#include <version>

namespace datesort {

// Allocates memory for size elements, left uninitialised: std::make_unique_for_overwrite<T[]>.
template <class T = char> std::unique_ptr<T[]> MakeUninitialised(std::size_t size) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    return std::make_unique_for_overwrite<T[]>(size);
#else
    return std::unique_ptr<T[]>(new T[size]);
#endif
}

} // namespace datesort
