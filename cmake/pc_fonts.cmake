# Builds pc_fonts.cpp: the 8x8, 8x14 and 8x16 character patterns of the PC code page 437
# layout. The host's console fonts of code page 865 have that layout except for three
# codes (9Bh, 9Dh, AFh); those three are taken from the Latin-1 fonts of the same
# package (A2h, A5h, BBh). Debian's console-data package carries both.
set(PC_FONT_DIR /usr/share/consolefonts CACHE PATH "Folder of the host's PSF console fonts")
set(PC_FONT_FILES
  ${PC_FONT_DIR}/cp865-8x8.psf.gz ${PC_FONT_DIR}/cp865-8x14.psf.gz ${PC_FONT_DIR}/cp865-8x16.psf.gz
  ${PC_FONT_DIR}/iso01.f08.psf.gz ${PC_FONT_DIR}/iso01.f14.psf.gz ${PC_FONT_DIR}/iso01.f16.psf.gz)
foreach(f ${PC_FONT_FILES})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "console font ${f} not found: install Debian's console-data package")
  endif()
endforeach()
add_executable(pc_fontgen ${CMAKE_SOURCE_DIR}/cmake/pc_fontgen.cpp)
set(PC_FONTS_CPP ${CMAKE_BINARY_DIR}/generated/pc_fonts.cpp)
add_custom_command(
  OUTPUT ${PC_FONTS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND pc_fontgen ${PC_FONTS_CPP} ${PC_FONT_FILES}
  DEPENDS pc_fontgen ${PC_FONT_FILES}
  COMMENT "Generating the PC character patterns from the host console fonts")
