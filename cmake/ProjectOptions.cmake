# Build settings shared by every target: the language level, warnings and sanitizers, as an
# INTERFACE target that each target links PRIVATE.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

option(DATESORT_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(DATESORT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

add_library(datesort_options INTERFACE)
add_library(datesort::options ALIAS datesort_options)
target_compile_options(datesort_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion $<$<BOOL:${DATESORT_WARNINGS_AS_ERRORS}>:-Werror>)
if(EMSCRIPTEN)
    # In wasm32 a size_t has 32 bits: byte offsets kept as 64-bit numbers are narrowed where they index a page,
    # which lies whole in the module's memory and so is shorter than 4 GiB.
    target_compile_options(datesort_options INTERFACE -Wno-shorten-64-to-32)
    # The engine reports failures by exceptions: WebAssembly's own, which cost nothing until one is thrown.
    # With threads emscripten 3.1.6 catches them by no type (a catch of std::exception takes none, only
    # catch (...)): that build has emscripten's exceptions by JavaScript calls instead.
    option(DATESORT_WEB_THREADS "Build only the browser's engine with threads (the browser build's second build)" OFF)
    if(DATESORT_WEB_THREADS)
        add_compile_options(-fexceptions)
        add_link_options(-fexceptions)
    else()
        add_compile_options(-fwasm-exceptions)
        add_link_options(-fwasm-exceptions)
    endif()
    # The engine's SSE2 window kernel, on WebAssembly's vector instructions (every current browser has them).
    add_compile_options(-msimd128 -msse2)
    add_link_options(-msimd128)
    # The build of the engine that runs on several threads (Web Workers over shared memory), which the
    # browser build makes of itself for the site's cross-origin isolated pages (ui/web).
    if(DATESORT_WEB_THREADS)
        add_compile_options(-pthread)
        add_link_options(-pthread)
    endif()
endif()
if(DATESORT_SANITIZE)
    target_compile_options(datesort_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    target_link_options(datesort_options INTERFACE -fsanitize=address,undefined)
endif()

# A release build for Linux takes Debian's hardening flags (stack protector, fortified functions, format
# checks, read-only relocations bound at start-up) from dpkg-buildflags, as a Debian package's build does;
# its optimisation and debug flags stay the build type's own.
find_program(DATESORT_DPKG_BUILDFLAGS dpkg-buildflags)
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT WIN32 AND NOT DATESORT_SANITIZE AND DATESORT_DPKG_BUILDFLAGS
   AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    foreach(kind CXXFLAGS CPPFLAGS LDFLAGS)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+bindnow
            ${DATESORT_DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(FILTER flags EXCLUDE REGEX "^-(g.*|O.*)$")
        if(kind STREQUAL "LDFLAGS")
            target_link_options(datesort_options INTERFACE ${flags})
        else()
            target_compile_options(datesort_options INTERFACE ${flags})
        endif()
    endforeach()
endif()
