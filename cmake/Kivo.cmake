# kivo_library(<name> [DEPS <lib>...])
# Builds every .cpp of the current folder (and its sub-folders) except tests and main.cpp into
# the static library kivo_<name>; every *_test.cpp becomes part of the test program
# <name>_tests, registered with ctest.
function(kivo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources)
  set(test_sources)
  foreach(src IN LISTS sources)
    get_filename_component(base ${src} NAME)
    if(base MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(NOT base STREQUAL "main.cpp")
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  if(NOT lib_sources)
    set(lib_sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(kivo_${name} STATIC ${lib_sources})
  target_include_directories(kivo_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kivo_${name} PUBLIC ${ARG_DEPS})
  if(test_sources)
    add_executable(${name}_tests ${test_sources})
    set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin)
    target_link_libraries(${name}_tests PRIVATE kivo_${name} ${ARG_TEST_DEPS} kivo_testing GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    # Where tests find the programs and the sources when the environment does not say.
    target_compile_definitions(${name}_tests PRIVATE KIVO_DEFAULT_BIN="${CMAKE_BINARY_DIR}/bin"
      KIVO_DEFAULT_SOURCE="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "KIVO_BIN=${CMAKE_BINARY_DIR}/bin")
  endif()
endfunction()

# kivo_program(<name> <sources...> DEPS <libs...>): a program in build/bin.
function(kivo_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()
