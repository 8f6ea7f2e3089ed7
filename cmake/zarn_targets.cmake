# Helpers that declare the project's libraries and test binaries.
#
# A library is every *.cpp under src/<name>/ (files ending in .wip are not
# picked up, so half-written code can sit beside working code). A library
# with no sources yet is an interface library, so the layering holds from
# the start.
function(zarn_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  set(dir "${PROJECT_SOURCE_DIR}/src/${name}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${dir}/${ex}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    zarn_apply_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Test code is compiled at -O1 (the libraries it calls keep the build type's
# full optimisation): tests are a third of the compiled files and most of
# the compile time, and spend their run time in the libraries.
function(zarn_apply_test_options target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
  # GCC 12 does not treat standard-library code inlined from a precompiled
  # header as system-header code, so its middle-end checks report false
  # positives inside <string> (std::string concatenation) in test files.
  # The libraries keep these checks; the tests also run under the sanitizers.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
      -Wno-stringop-overread -Wno-restrict)
  endif()
endfunction()

# One GoogleTest binary per library: every *.cpp under tests/<name>/, with
# the GoogleTest headers (and those in PCH_HEADERS) precompiled.
# Registered with CTest as one test per binary.
function(zarn_add_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;PCH_HEADERS" ${ARGN})
  set(dir "${PROJECT_SOURCE_DIR}/tests/${name}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${name} zarn_test_support ${ARG_DEPS}
    GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    ZARN_TEST_DATA_DIR="${dir}/testdata")
  zarn_apply_warnings(${name}_tests)
  zarn_apply_test_options(${name}_tests)
  target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h> ${ARG_PCH_HEADERS})
  add_test(NAME ${name} COMMAND ${name}_tests)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "ZARN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
