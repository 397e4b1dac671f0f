# Warnings for every C++ target of the including project, set once; CI turns them into errors.
# Included after any third-party code the project builds, which keeps its own flags.
option(CORVANE_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra>")
if(CORVANE_WERROR)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Werror>")
endif()
