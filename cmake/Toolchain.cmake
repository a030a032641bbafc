# Compiler launcher, warnings and sanitizers shared by every target.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_library(kalvenor_warnings INTERFACE)
target_compile_options(kalvenor_warnings INTERFACE -Wall -Wextra)
if(KALVENOR_WERROR)
  target_compile_options(kalvenor_warnings INTERFACE -Werror)
endif()

if(KALVENOR_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Gives a target our warning set.
function(kalvenor_target_defaults target)
  target_link_libraries(${target} PRIVATE kalvenor_warnings)
endfunction()
