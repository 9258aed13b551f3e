# One sanitizer per build folder: TSan and ASan cannot share a process.
if(QUENBRY_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
elseif(QUENBRY_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT QUENBRY_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUENBRY_SANITIZE must be empty, thread or address")
endif()
