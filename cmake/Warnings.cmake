# Every target links this, so the warning set is stated once.
option(QUENBRY_WERROR "Treat warnings as errors (the test command turns this on)" OFF)

add_library(quenbry_warnings INTERFACE)
target_compile_options(quenbry_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wformat=2
  -Wconversion -Wsign-conversion -Wdouble-promotion -Wimplicit-fallthrough -Wcast-qual -Wextra-semi
  -Wmissing-declarations
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wduplicated-branches -Wlogical-op>
  $<$<BOOL:${QUENBRY_WERROR}>:-Werror>)
