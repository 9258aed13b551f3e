# Every target links this, so the warning set is stated once.
add_library(quenbry_warnings INTERFACE)
target_compile_options(quenbry_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wformat=2)
