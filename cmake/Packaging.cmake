# Installing Datesort as a Linux application: the two programs, the desktop entry with its icons and
# software-centre listing, the manual pages and the documents, and the Debian package CPack builds from
# exactly that install.
include(GNUInstallDirs)
include(Metainfo)

set(DATESORT_APP_ID org.datesort.Datesort)
# The release date of this version, shown in the manual pages and the software-centre listing.
set(DATESORT_RELEASE_DATE 2026-12-22)

set(datesortPackagingSource ${PROJECT_SOURCE_DIR}/packaging)
set(datesortPackagingBinary ${PROJECT_BINARY_DIR}/packaging)

# Directories are made world-readable whatever the umask of the person installing or packaging.
set(datesortDirectoryPermissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${datesortDirectoryPermissions})

# Manual pages are installed gzip-compressed, as Debian expects; -n keeps the archive free of the build's
# file name and time, so the package is the same on every build.
find_program(DATESORT_GZIP gzip REQUIRED)
set(datesortManuals "")
function(datesort_add_manual name)
    set(page ${datesortPackagingBinary}/man/${name})
    configure_file(${datesortPackagingSource}/man/${name}.in ${page} @ONLY)
    add_custom_command(OUTPUT ${page}.gz
        COMMAND ${DATESORT_GZIP} -9 -n -k -f ${page}
        DEPENDS ${page}
        COMMENT "Compressing the manual page ${name}"
        VERBATIM)
    set(datesortManuals ${datesortManuals} ${page}.gz PARENT_SCOPE)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

if(TARGET datesort)
    install(TARGETS datesort RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    datesort_add_manual(datesort.1)
    # Why lintian's one finding about the command line is no fault (the file says).
    install(FILES ${datesortPackagingSource}/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME datesort)
endif()

if(TARGET datesort-gui)
    # Qt's project setup gives installed programs a search path of $ORIGIN and $ORIGIN/../lib for bundled
    # libraries; we bundle none, and an installed program must load its libraries from the system's
    # folders only, never from whatever lies beside it.
    set_property(TARGET datesort-gui PROPERTY INSTALL_RPATH "")
    install(TARGETS datesort-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    datesort_add_manual(datesort-gui.1)

    install(FILES ${datesortPackagingSource}/${DATESORT_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    datesort_configure_metainfo(${datesortPackagingSource}/${DATESORT_APP_ID}.metainfo.xml.in
        ${datesortPackagingBinary}/${DATESORT_APP_ID}.metainfo.xml ${PROJECT_VERSION} ${DATESORT_RELEASE_DATE}
        "${DATESORT_HOMEPAGE_URL}")
    install(FILES ${datesortPackagingBinary}/${DATESORT_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

    # The marker by which the window knows it is installed (ui/form/UDefaults.cpp): its defaults then live
    # in the user's documents, not beside the program.
    install(FILES ${datesortPackagingSource}/installed DESTINATION ${CMAKE_INSTALL_DATADIR}/datesort)

    # The PNG sizes are rendered from the SVG by packaging/icons/render.sh and committed.
    set(datesortIcons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    install(FILES ${datesortPackagingSource}/icons/${DATESORT_APP_ID}.svg DESTINATION ${datesortIcons}/scalable/apps)
    foreach(size 16 32 48 64 128 256)
        install(FILES ${datesortPackagingSource}/icons/hicolor/${size}x${size}/apps/${DATESORT_APP_ID}.png
            DESTINATION ${datesortIcons}/${size}x${size}/apps)
    endforeach()
endif()

add_custom_target(datesort_manuals ALL DEPENDS ${datesortManuals})

# The licence is in the copyright file, as Debian has it; the changelog gzip-compressed, as Debian expects.
set(datesortChangelog ${datesortPackagingBinary}/changelog.gz)
add_custom_command(OUTPUT ${datesortChangelog}
    COMMAND ${DATESORT_GZIP} -9 -n -c ${datesortPackagingSource}/debian/changelog > ${datesortChangelog}
    DEPENDS ${datesortPackagingSource}/debian/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
add_custom_target(datesort_changelog ALL DEPENDS ${datesortChangelog})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${datesortPackagingSource}/debian/copyright ${datesortChangelog}
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A stripped install (cmake --install --strip, and the package) also drops the compiler's notes, as
# Debian's own packages do: strip keeps them.
foreach(program datesort datesort-gui)
    if(TARGET ${program})
        install(CODE "
            if(CMAKE_INSTALL_DO_STRIP)
                execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" COMMAND_ERROR_IS_FATAL ANY)
            endif()")
    endif()
endforeach()

# The Debian package: `cpack -G DEB` in a release build tree.
set(CPACK_PACKAGE_NAME datesort)
set(CPACK_PACKAGE_VENDOR "The Datesort developers")
set(CPACK_PACKAGE_CONTACT "The Datesort developers <datesort@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sort the dated sections of saved web pages into date order")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${datesortPackagingSource}/debian/description.txt)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${datesortDirectoryPermissions})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(NOT DATESORT_HOMEPAGE_URL STREQUAL "")
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${DATESORT_HOMEPAGE_URL})
endif()
# dpkg-shlibdeps finds the libraries the programs link; the window also needs Liberation Sans, which
# stands in for Arial with the same metrics.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET datesort-gui)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-liberation)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# A source package holds the tracked sources only.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/Sorted Files/" "/fuzz/corpus-work/" "/bench/pages/")

include(CPack)
