# Include folders that tell the truth. Every header is included as "folder/file.h"; a library
# puts only its own folder on the path of whoever links it, through a folder in the build tree
# that holds nothing but a link named like the source folder. A file that includes a header of a
# library its target does not link therefore fails to build, as an upward include should.
#
#   quenbry_expose_folder(target folder)   e.g. quenbry_expose_folder(mpu mpu)
function(quenbry_expose_folder target folder)
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# One GoogleTest program, registered test by test with ctest:
#   quenbry_add_test(name SOURCES a.cpp b.cpp LINKS lib... [QT] [REALTIME] [DEFINITIONS D=1...]
#                    [PROPERTIES name value...])
# QT: a Qt Widgets test on the offscreen platform, with the one QApplication of
# tests/support/qt_environment.cpp. PROPERTIES: ctest's, for each of its tests.
# REALTIME: its tests play for seconds on the real clock and hold the timing to a bound. Built
# only with QUENBRY_REALTIME_TESTS (the test command leaves them out of the sanitizer builds,
# whose stalls are all such a test would measure there) and labelled "realtime" for ctest -L.
function(quenbry_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "QT;REALTIME" "" "SOURCES;LINKS;DEFINITIONS;PROPERTIES")
  if(arg_REALTIME AND NOT QUENBRY_REALTIME_TESTS)
    return()
  endif()
  # An empty LABELS value would be dropped from the list and shift every property after it.
  set(properties ${arg_PROPERTIES})
  if(arg_REALTIME)
    list(APPEND properties LABELS realtime)
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LINKS} quenbry_test_support quenbry_warnings
                        GTest::gtest_main)
  if(arg_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  endif()
  if(arg_QT)
    target_link_libraries(${name} PRIVATE quenbry_qt_test_environment Qt6::Test)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${properties})
  elseif(properties)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
