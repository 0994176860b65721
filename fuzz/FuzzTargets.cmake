# The fuzz targets: each source defines LLVMFuzzerTestOneInput. Each is built as a replay program (any
# compiler; runs the target over files) and, with clang, as a libFuzzer program.
set(DATESORT_FUZZ_TARGETS reader date_line convert)
set(DATESORT_FUZZ_SOURCE_reader FuzzReader.cpp)
set(DATESORT_FUZZ_SOURCE_date_line FuzzDateLine.cpp)
set(DATESORT_FUZZ_SOURCE_convert FuzzConvert.cpp)
set(DATESORT_FUZZ_DIR "${CMAKE_CURRENT_LIST_DIR}")

# Adds the program `executable` that replays files through the fuzz target `target`.
function(datesort_add_fuzz_replay executable target)
    add_executable(${executable} "${DATESORT_FUZZ_DIR}/${DATESORT_FUZZ_SOURCE_${target}}"
                                 "${DATESORT_FUZZ_DIR}/Replay.cpp")
    target_link_libraries(${executable} PRIVATE datesort::engine datesort::options)
    # The targets reach the engine's pass and the tests' plain conversion directly.
    target_include_directories(${executable} PRIVATE "${DATESORT_FUZZ_DIR}/../engine/src"
                                                     "${DATESORT_FUZZ_DIR}/../tests/support")
endfunction()
