# Installation and the Debian package.
#
# `cmake --install` puts the commands under <prefix>/bin and their manual pages,
# compressed as Debian wants them, under <prefix>/share/man/man1. Nothing else is
# needed at run time: the PC fonts are compiled into the binaries and no data file is
# read from the source tree. `cpack -G DEB` (or `make package`) turns the same
# installation into a .deb whose Depends line dpkg-shlibdeps derives from the shared
# libraries the binaries really link: libc and libm, since libstdc++, libpng, zlib and
# ncursesw are linked from their static archives (see ORBIPLOT_STATIC_LIBS); a build
# without those archives links them shared, and the Depends line names them then.
include(GNUInstallDirs)

# The commands an operator uses; orbisynth is a test and benchmark aid and stays in
# the build tree.
set(ORBIPLOT_INSTALLED_COMMANDS orbiplot)
if(TARGET sxtool)
  list(APPEND ORBIPLOT_INSTALLED_COMMANDS sxtool)
endif()
if(TARGET orbirx)
  list(APPEND ORBIPLOT_INSTALLED_COMMANDS orbirx)
endif()
install(TARGETS ${ORBIPLOT_INSTALLED_COMMANDS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Each command's page is compressed at build time (gzip -n keeps the bytes the same
# from one build to the next).
find_program(ORBIPLOT_GZIP gzip REQUIRED)
set(ORBIPLOT_MAN_PAGES)
foreach(command ${ORBIPLOT_INSTALLED_COMMANDS})
  set(page ${CMAKE_SOURCE_DIR}/man/${command}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "the command ${command} has no manual page man/${command}.1")
  endif()
  set(packed ${CMAKE_BINARY_DIR}/man/${command}.1.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${ORBIPLOT_GZIP} -9nc ${page} > ${packed}
    DEPENDS ${page}
    COMMENT "Compressing the manual page ${command}(1)"
    VERBATIM)
  list(APPEND ORBIPLOT_MAN_PAGES ${packed})
endforeach()
add_custom_target(orbiplot_man_pages ALL DEPENDS ${ORBIPLOT_MAN_PAGES})
install(FILES ${ORBIPLOT_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB ORBIPLOT_DOCS ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES ${ORBIPLOT_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbiplot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "orbiplot ground station")
set(CPACK_PACKAGE_CONTACT "orbiplot maintainers <orbiplot@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "spectrum extractor for the SPECT and PHOTO frames of AX.25 KISS captures")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "orbiplot reads KISS/AX.25 capture files of a satellite downlink, rebuilds the\nspectrometer's spectra, plots them on an emulated PC screen (mirrored on the\nterminal), and writes spectrum files, side files and log records. sxtool\nreads, exports (CSV, PNG) and merges the spectrum files. orbirx records passes\nfrom a KISS source (Dire Wolf over TCP, a serial TNC) and shows them live.")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
