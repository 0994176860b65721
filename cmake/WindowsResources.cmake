# The Windows programs' version resource and manifest (packaging/windows/program.rc.in and
# program.manifest.in), made for one program:
#   datesort_windows_resources(TARGET DESCRIPTION DPI_AWARE)
# DPI_AWARE true for a program that scales its window itself by the system's pixels per inch.
set(datesortWindowsResourceSource ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows)

function(datesort_windows_resources target description dpiAware)
    set(RESOURCE_NAME ${target})
    set(RESOURCE_FILE ${target}.exe)
    set(RESOURCE_DESCRIPTION "${description}")
    set(RESOURCE_DPI_AWARE ${dpiAware})
    set(RESOURCE_IDENTITY "Datesort.${target}")
    set(RESOURCE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
    set(RESOURCE_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/resources/${target})
    set(RESOURCE_MANIFEST ${folder}/${target}.manifest)
    configure_file(${datesortWindowsResourceSource}/program.manifest.in ${RESOURCE_MANIFEST} @ONLY)
    configure_file(${datesortWindowsResourceSource}/program.rc.in ${folder}/${target}-version.rc @ONLY)
    target_sources(${target} PRIVATE ${folder}/${target}-version.rc)
    # windres reads the manifest when it compiles the script.
    set_property(SOURCE ${folder}/${target}-version.rc APPEND PROPERTY OBJECT_DEPENDS ${RESOURCE_MANIFEST})
endfunction()
