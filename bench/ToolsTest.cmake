# Run by the test bench.tools: every page kind made small with --check (each line read back as the date
# line or plain line it was made to be), then the phase profile run on the typical page.
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(pages
    "typical|--size|256K" "typical|--size|256K|--line-ends|crlf" "typical|--size|256K|--line-ends|lf"
    "traps|--size|64K" "trap-lines|--size|256K" "same-date|--count|4000" "decreasing|--count|4000"
    "no-date|--count|4000" "blank|--size|64K" "organ-pipe|--count|4000" "long-line|--size|64K")
set(n 0)
foreach(page IN LISTS pages)
    string(REPLACE "|" ";" args "${page}")
    list(POP_FRONT args kind)
    math(EXPR n "${n} + 1")
    execute_process(COMMAND "${GENPAGE}" --kind ${kind} ${args} --check "${SCRATCH}/page${n}.html"
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "datesort-genpage --kind ${kind} ${args} --check: ${rc}\n${err}")
    endif()
endforeach()
execute_process(COMMAND "${PHASES}" --runs 1 "${SCRATCH}/page1.html" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "ScanPage")
    message(FATAL_ERROR "datesort-bench-phases: ${rc}\n${out}\n${err}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
