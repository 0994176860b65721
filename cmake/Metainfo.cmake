# The software-centre listing: packaging/org.datesort.Datesort.metainfo.xml.in filled in with the version,
# the release date and, where the project has a web page, its address and the window's picture it publishes
# (HOMEPAGE/docs/screenshot.png). Without a web page the listing names no address, so it validates with
# or without the network. Packaging.cmake includes it; the tests also run it as a script:
#   cmake -DSOURCE=IN -DOUTPUT=OUT -DVERSION=V -DRELEASE_DATE=D -DHOMEPAGE=URL -P cmake/Metainfo.cmake
function(datesort_configure_metainfo source output version releaseDate homepage)
    set(PROJECT_VERSION ${version})
    set(DATESORT_RELEASE_DATE ${releaseDate})
    set(DATESORT_METAINFO_WEB "")
    if(NOT homepage STREQUAL "")
        string(REPLACE "&" "&amp;" address "${homepage}")
        string(CONCAT DATESORT_METAINFO_WEB
            "  <screenshots>\n"
            "    <screenshot type=\"default\">\n"
            "      <caption>The window after a conversion: the page, the output folder and the log of what moved where</caption>\n"
            "      <image type=\"source\" width=\"784\" height=\"571\">${address}/docs/screenshot.png</image>\n"
            "    </screenshot>\n"
            "  </screenshots>\n"
            "  <url type=\"homepage\">${address}</url>\n")
    endif()
    configure_file(${source} ${output} @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    datesort_configure_metainfo("${SOURCE}" "${OUTPUT}" "${VERSION}" "${RELEASE_DATE}" "${HOMEPAGE}")
endif()
