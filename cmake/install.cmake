# Installation and the Debian package.
#
# `cmake --install` puts the commands under <prefix>/bin and their manual pages,
# compressed as Debian wants them, under <prefix>/share/man/man1. Nothing else is
# needed at run time: the PC fonts are compiled into the binaries and no data file is
# read from the source tree. Beside them go orbirx's service (packaging/: the unit, its
# system user, the logrotate rules and the settings of its instance for a local KISS port), the
# bash completion of the commands, the documentation, the sample captures and Dire Wolf
# configurations, the licence in Debian's machine-readable form and the Debian
# changelog. `cpack -G DEB` (or `make package`) turns the same installation into a .deb
# whose Depends line dpkg-shlibdeps derives from the shared libraries the binaries
# really link (libc; libpng and cfitsio of sxtool and orbirx, orbirx's libcurl and
# libmicrohttpd; see ORBIPLOT_STATIC_LIBSTDCXX), and which names the libraries orbiplot's
# views open by SONAME themselves (ORBIPLOT_DLOPEN_DEPENDS).
include(GNUInstallDirs)

# The commands: orbiplot and the tools beside it (orbisynth writes captures to try a
# set-up with). Each is linked as a command (the top-level orbiplot_command).
set(ORBIPLOT_INSTALLED_COMMANDS orbiplot)
foreach(command sxtool orbirx orbisynth)
  if(TARGET ${command})
    list(APPEND ORBIPLOT_INSTALLED_COMMANDS ${command})
  endif()
endforeach()
if(TARGET orbisynth)
  orbiplot_command(orbisynth)
endif()
install(TARGETS ${ORBIPLOT_INSTALLED_COMMANDS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(ORBIPLOT_INSTALLED_BINARIES)
foreach(command ${ORBIPLOT_INSTALLED_COMMANDS})
  list(APPEND ORBIPLOT_INSTALLED_BINARIES ${CMAKE_INSTALL_BINDIR}/${command})
endforeach()

# The compilers' version notes (.comment) are dropped from the installed binaries, as
# Debian's own strip step does; the build tree's binaries keep them.
if(CMAKE_OBJCOPY)
  foreach(binary ${ORBIPLOT_INSTALLED_BINARIES})
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${binary}\")")
  endforeach()
endif()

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
# A document added later joins the package at the next build, without a fresh configure.
file(GLOB ORBIPLOT_DOCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES ${ORBIPLOT_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
file(GLOB ORBIPLOT_EXAMPLES ${CMAKE_SOURCE_DIR}/examples/*)
install(FILES ${ORBIPLOT_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The licence as Debian reads it, and the Debian changelog, whose first entry gives the
# package's version and maintainer (so the two cannot drift apart).
set(ORBIPLOT_DEBIAN_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
file(STRINGS ${ORBIPLOT_DEBIAN_CHANGELOG} ORBIPLOT_CHANGELOG_TOP LIMIT_COUNT 1)
file(STRINGS ${ORBIPLOT_DEBIAN_CHANGELOG} ORBIPLOT_CHANGELOG_SIGNATURE REGEX "^ -- " LIMIT_COUNT 1)
if(NOT ORBIPLOT_CHANGELOG_TOP MATCHES "^orbiplot \\(${PROJECT_VERSION}-([0-9]+)\\) ")
  message(FATAL_ERROR "packaging/debian/changelog: its first entry is not orbiplot ${PROJECT_VERSION}-N: ${ORBIPLOT_CHANGELOG_TOP}")
endif()
set(ORBIPLOT_DEBIAN_REVISION ${CMAKE_MATCH_1})
string(REGEX REPLACE "^ -- (.*>)  .*$" "\\1" ORBIPLOT_MAINTAINER "${ORBIPLOT_CHANGELOG_SIGNATURE}")
set(packed_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${packed_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${ORBIPLOT_GZIP} -9nc ${ORBIPLOT_DEBIAN_CHANGELOG} > ${packed_changelog}
  DEPENDS ${ORBIPLOT_DEBIAN_CHANGELOG}
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(orbiplot_changelog ALL DEPENDS ${packed_changelog})
install(FILES ${packed_changelog} ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# orbiplot_commands: the commands and everything `cmake --install` copies that a build
# makes (the views' module, the compressed pages and changelog), without the tests and
# benchmarks (make demo builds it).
add_custom_target(orbiplot_commands)
add_dependencies(orbiplot_commands ${ORBIPLOT_INSTALLED_COMMANDS} orbiplot_man_pages orbiplot_changelog)
if(TARGET orbiplot_view_module)
  add_dependencies(orbiplot_commands orbiplot_view_module)
endif()
# What lintian says that does not apply here, each with its reason.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME orbiplot)

# orbirx's service. The unit, the system user and the completion live under the prefix
# (/usr/lib/systemd/system, /usr/lib/sysusers.d, /usr/share/bash-completion); the
# settings and the logrotate rules in /etc for the prefix /usr, as Debian has them, and
# under any other prefix in <prefix>/etc (so an install into a scratch prefix writes
# nothing outside it). DESTDIR, which CPack's DEB generator uses, comes before either.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/orbirx@.service ${CMAKE_SOURCE_DIR}/packaging/orbirx-fetch@.service
              ${CMAKE_SOURCE_DIR}/packaging/orbirx-fetch@.timer DESTINATION lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/orbirx.sysusers DESTINATION lib/sysusers.d RENAME orbirx.conf)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(orbiplot_etc /etc)
  else()
    set(orbiplot_etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  file(INSTALL DESTINATION \"\${orbiplot_etc}/orbirx\" TYPE FILE RENAME local-kiss.conf
       FILES \"${CMAKE_SOURCE_DIR}/packaging/orbirx-local-kiss.conf\")
  file(INSTALL DESTINATION \"\${orbiplot_etc}/logrotate.d\" TYPE FILE RENAME orbirx
       FILES \"${CMAKE_SOURCE_DIR}/packaging/orbirx.logrotate\")")
file(GLOB ORBIPLOT_COMPLETIONS ${CMAKE_SOURCE_DIR}/packaging/bash-completion/*)
install(FILES ${ORBIPLOT_COMPLETIONS} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbiplot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORBIPLOT_DEBIAN_REVISION})
set(CPACK_PACKAGE_VENDOR "orbiplot ground station")
set(CPACK_PACKAGE_CONTACT "${ORBIPLOT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "spectrum extractor for the SPECT and PHOTO frames of AX.25 KISS captures")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "orbiplot reads KISS/AX.25 capture files of a satellite downlink, rebuilds the\nspectrometer's spectra, plots them on an emulated PC screen (mirrored on the\nterminal), and writes spectrum files, side files and log records. sxtool\nreads, exports (CSV, PNG) and merges the spectrum files. orbirx records passes\nfrom a KISS source (Dire Wolf over TCP, a serial TNC) and shows them live, or\nruns unattended as the service orbirx@. orbisynth writes test captures.")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# orbiplot opens ncursesw (with libtinfo under it) and libpng by SONAME when a view asks
# (src/host/views/system_library.h), which dpkg-shlibdeps cannot see. The versions are
# what dpkg-shlibdeps gives for the symbols the views take: ncurses' symbols files have
# them all at 6, libpng's shlibs file says 1.6.2-1 (the same entry sxtool's own link gets).
set(ORBIPLOT_DLOPEN_DEPENDS "libncursesw6 (>= 6), libtinfo6 (>= 6), libpng16-16 (>= 1.6.2-1)")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ORBIPLOT_DLOPEN_DEPENDS}")
# The soundmodem the unit orders itself after and the shipped settings read from.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS direwolf)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/conffiles ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/prerm ${CMAKE_SOURCE_DIR}/packaging/debian/postrm
    ${CMAKE_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
