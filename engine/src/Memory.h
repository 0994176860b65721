// Memory for buffers that are written before they are read (the scan's marks, the sort's scratch, the
// output's mended copies): left uninitialised, by C++20's std::make_unique_for_overwrite wherever the standard
// library has it (emscripten's libc++ lacks it).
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
