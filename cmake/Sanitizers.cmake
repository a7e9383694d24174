# Applies VD_SANITIZE to every target of the build.
if(VD_SANITIZE)
  string(REPLACE ";" "," _vd_san "${VD_SANITIZE}")
  add_compile_options(-fsanitize=${_vd_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_vd_san})
endif()
