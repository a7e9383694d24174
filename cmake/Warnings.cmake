# vd_target_warnings(target): the project's warning set, errors in CI builds.
function(vd_target_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wformat=2 -Wimplicit-fallthrough)
  # GCC 12 reports std::string copies inlined at -O3 as overlapping (GCC bug 105329); the warning
  # is wrong there and says nothing about our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(VD_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
