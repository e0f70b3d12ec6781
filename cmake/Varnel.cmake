# Helpers shared by the folders' CMakeLists.txt files.

# varnel_platform_library(<Framework> [LIBS <targets or imported libs>...]
#                         [EXCLUDE <files of the folder built elsewhere>...])
# Builds Platform/<Framework>/*.cpp into the static library Platform<Framework>.
# Headers are included as <Framework/Header.h> from Platform/.
function(varnel_platform_library fw)
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/Platform/${fw}/*.cpp ${CMAKE_SOURCE_DIR}/Platform/${fw}/*.c)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/Platform/${fw}/${excluded})
  endforeach()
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
  if(NOT VARNEL_TESTS_END_TO_END)
    list(FILTER sources EXCLUDE REGEX "EndToEnd[^/]*\\.cpp$")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name})
  if(ARG_UNITY)
    varnel_unity_batches(sources ${name} ${sources})
    # A batched test file is an included file: its fixtures in anonymous
    # namespaces draw the compiler's warning meant for headers.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_sources(${name} PRIVATE ${sources})
  target_link_libraries(${name} PRIVATE VarnelTestMain ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  # Tests are compiled for compile speed: no optimisation, line tables only,
  # and the headers nearly every test includes parsed once per suite.
  target_compile_options(${name} PRIVATE -O0 -g1)
  target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/TestPrecompiled.h)
  if(CCACHE_PROGRAM)
    # ccache caches compilations that use a precompiled header only when
    # told to ignore the header's time stamps.
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CCACHE_PROGRAM}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# varnel_unity_batches(<out list> <name> <sources>...)
# Several test files share one translation unit (eight to a batch): the
# headers they include are parsed once per batch instead of once per file.
# File-local helpers in tests therefore need names of their own (or a
# namespace named after the file). Files marked SKIP_UNITY_BUILD_INCLUSION
# are compiled alone. The batches keep the files' order, and so the order in
# which a suite run as one process runs its tests (CMake's own unity build
# links its batches last first).
function(varnel_unity_batches out name)
  set(result "")
  set(batch "")
  set(count 0)
  set(index 0)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${name}Unity)
  foreach(source IN LISTS ARGN ITEMS "<end>")
    set(alone OFF)
    if(NOT source STREQUAL "<end>")
      get_source_file_property(alone ${source} SKIP_UNITY_BUILD_INCLUSION)
    endif()
    if(source STREQUAL "<end>" OR alone OR count EQUAL 8)
      if(count GREATER 0)
        set(file ${folder}/batch_${index}.cpp)
        file(CONFIGURE OUTPUT ${file} CONTENT "${batch}" @ONLY)
        list(APPEND result ${file})
        math(EXPR index "${index} + 1")
      endif()
      set(batch "")
      set(count 0)
    endif()
    if(source STREQUAL "<end>")
      break()
    elseif(alone)
      list(APPEND result ${source})
    else()
      string(APPEND batch "#include \"${source}\"\n")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
