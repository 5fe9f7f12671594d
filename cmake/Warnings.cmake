# Warnings for every target of this project (not for imported ones).
add_compile_options(-Wall -Wextra -Wpedantic)
if(KW_WERROR)
  add_compile_options(-Werror)
endif()
