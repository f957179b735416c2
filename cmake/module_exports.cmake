# Writes a linker dynamic list (OUT) of the symbols MODULE leaves undefined: what it takes
# from the program that loads it (and from the libraries, where the list names nothing).
#   cmake -DNM=nm -DMODULE=orbiplot-views.so -DOUT=list -P module_exports.cmake
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(text "{\n")
foreach(line ${lines})
  string(REGEX REPLACE " .*$" "" name "${line}")
  # A versioned name (memcpy@GLIBC_2.14) is a library's.
  if(name AND NOT name MATCHES "@")
    string(APPEND text "  ${name};\n")
  endif()
endforeach()
string(APPEND text "};\n")
# Written only when it changed, so that orbiplot is linked again only then.
if(EXISTS ${OUT})
  file(READ ${OUT} before)
endif()
if(NOT "${before}" STREQUAL "${text}")
  file(WRITE ${OUT} "${text}")
endif()
