# The hardening Debian's own packages get from dpkg-buildflags (hardening=+all), here for
# every binary of the build, so that a build from this tree (a .deb from CPack, a
# `cmake --install`) is as hardened as one from Debian's build daemons:
#   - position-independent executables, so that address randomisation covers the code;
#   - a stack protector on every function with an array or an address taken, and stack
#     clash protection, so that a large frame cannot jump over the guard page;
#   - the checked variants of memcpy, snprintf and the others where the compiler
#     knows an object's size (fortify; needs optimisation, so not in Debug builds,
#     and not beside the sanitizers, which check the same calls themselves);
#   - control-flow protection (CET's indirect-branch tracking and shadow stack on x86,
#     branch protection on arm64), where the compiler has it;
#   - the relocations resolved when the program starts and then made read-only (full
#     RELRO with immediate binding), so that no table of function pointers stays
#     writable while the program runs.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(ORBIPLOT_HARDENING_FLAGS -fstack-protector-strong -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  list(APPEND ORBIPLOT_HARDENING_FLAGS -fcf-protection=full)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  list(APPEND ORBIPLOT_HARDENING_FLAGS -mbranch-protection=standard)
endif()
# A flag clang accepts but does nothing with would only warn; such a flag is left out.
set(CMAKE_REQUIRED_FLAGS -Werror)
foreach(flag ${ORBIPLOT_HARDENING_FLAGS})
  string(MAKE_C_IDENTIFIER "ORBIPLOT_CXX_HAS${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported})
    add_compile_options(${flag})
  endif()
endforeach()
unset(CMAKE_REQUIRED_FLAGS)

if(NOT ORBIPLOT_SANITIZE AND NOT ORBIPLOT_FUZZ)
  # A toolchain that defines _FORTIFY_SOURCE itself (Ubuntu's does) would warn about
  # the second definition; the level is the one Debian 12 builds with.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

add_link_options(-Wl,-z,relro -Wl,-z,now)

# The linker marks a binary as fit for indirect-branch tracking and shadow stacks only
# when every object in it is marked. Our objects, libstdc++'s and libgcc's are, but
# Debian 12's C library start files (crt1.o, crti.o, crtn.o) are built without the
# mark, so it is asked for here. The mark only lets a loader turn the features on; one
# turns them on for a process only when every object loaded is marked, and Debian 12's
# libc.so.6 is not: there they stay off. The start files call and return in pairs, so
# they keep to a shadow stack, which is all a Linux kernel enforces in user space.
if(ORBIPLOT_CXX_HAS_fcf_protection_full)
  check_linker_flag(CXX "-Wl,-z,ibt,-z,shstk" ORBIPLOT_LINKER_HAS_CET_MARKS)
  if(ORBIPLOT_LINKER_HAS_CET_MARKS)
    add_link_options(-Wl,-z,ibt,-z,shstk)
  endif()
endif()
