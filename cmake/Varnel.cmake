# Helpers shared by the folders' CMakeLists.txt files.

# varnel_platform_library(<Framework> [LIBS <targets or imported libs>...])
# Builds Platform/<Framework>/*.cpp into the static library Platform<Framework>.
# Headers are included as <Framework/Header.h> from Platform/.
function(varnel_platform_library fw)
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/Platform/${fw}/*.cpp ${CMAKE_SOURCE_DIR}/Platform/${fw}/*.c)
  set(target Platform${fw})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/Platform)
  target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY VARNEL_PLATFORM_LIBRARIES ${target})
endfunction()

# varnel_test_executable(<name> <folder under tests/> [UNITY] LIBS ...)
# One GoogleTest executable from every .cpp under the folder, registered with
# CTest; with UNITY, compiled several files to a translation unit.
function(varnel_test_executable name folder)
  cmake_parse_arguments(ARG "UNITY" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE VarnelTestMain ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  # Tests are compiled for compile speed: no optimisation, line tables only,
  # and the headers nearly every test includes parsed once per suite.
  target_compile_options(${name} PRIVATE -O0 -g1)
  target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/TestPrecompiled.h)
  # Several test files share one translation unit: the headers they include
  # are parsed once per batch instead of once per file. File-local helpers
  # in tests therefore need names of their own (or a namespace named after
  # the file).
  if(ARG_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  if(CCACHE_PROGRAM)
    # ccache caches compilations that use a precompiled header only when
    # told to ignore the header's time stamps.
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CCACHE_PROGRAM}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
