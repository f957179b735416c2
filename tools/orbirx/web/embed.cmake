# Writes the file IN into the C++ source OUT as the bytes of `extern const unsigned char NAME[]`
# (NUL-terminated) and its length `NAME_bytes`, so a page of the tree is served as it is
# written there, without being pasted into code. Run as cmake -DIN= -DOUT= -DNAME= -P.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" hex "${hex}")
get_filename_component(source "${IN}" NAME)
file(WRITE "${OUT}.new" "// Made from ${source} at build time: edit that file.\n#include <cstddef>\n"
     "extern const unsigned char ${NAME}[] = {\n${hex}0};\nextern const size_t ${NAME}_bytes = ${bytes};\n")
file(RENAME "${OUT}.new" "${OUT}")
