# vd_target_warnings(target): the project's warning set, errors in CI builds.
function(vd_target_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wformat=2 -Wimplicit-fallthrough)
  if(VD_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
