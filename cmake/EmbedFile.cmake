# vd_embed_file(target input symbol): compiles the bytes of input into target as
#   extern const unsigned char <symbol>[];  extern const size_t <symbol>_size;
# The source is regenerated when input changes. Run with -P, this file writes that source.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  file(WRITE "${OUTPUT}"
    "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n"
    "extern const unsigned char ${SYMBOL}[] = {\n${bytes}\n};\n"
    "extern const size_t ${SYMBOL}_size = ${size};\n")
  return()
endif()

set(VD_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(vd_embed_file target input symbol)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol} -P ${VD_EMBED_SCRIPT}
    DEPENDS ${input} ${VD_EMBED_SCRIPT}
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
