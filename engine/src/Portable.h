// Library pieces of C++20 that not every standard library has yet (emscripten's libc++ lacks both), each the
// standard's own wherever the library has it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <version>

namespace datesort {

// Returns room for size elements, left as it is: std::make_unique_for_overwrite<T[]>.
template <class T = char> std::unique_ptr<T[]> MakeUninitialised(std::size_t size) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    return std::make_unique_for_overwrite<T[]>(size);
#else
    return std::unique_ptr<T[]>(new T[size]);
#endif
}

// The searcher for a text looked for in a whole page: Boyer-Moore where the library has it.
#if defined(__cpp_lib_boyer_moore_searcher)
template <class TIterator> using TPageSearcher = std::boyer_moore_searcher<TIterator>;
#else
template <class TIterator> using TPageSearcher = std::default_searcher<TIterator>;
#endif

} // namespace datesort
