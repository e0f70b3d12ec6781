# varnel_bundle(<executable target>
#   BUNDLE <folder under the build tree, e.g. Varnel.app or
#           Varnel.app/Contents/SharedSupport/Vururere.app>
#   INFO_PLIST <template; @BUNDLE_EXECUTABLE@, @BUNDLE_VERSION@ and
#               @BUNDLE_SHORT_VERSION@ are filled in>
#   [RESOURCES <source folders>...])
#
# Lays the program out as a bundle directory in the build tree:
#   <BUNDLE>/Contents/Info.plist
#   <BUNDLE>/Contents/MacOS/<executable>
#   <BUNDLE>/Contents/Resources/<the contents of each resource folder>
# Resource files are copied when they change, and the executable depends on
# them, so building the program always leaves a complete bundle. The
# executables find their bundle from /proc/self/exe, so the tree can move.
set(VARNEL_BUNDLE_VERSION "1.0")
set(VARNEL_BUNDLE_BUILD "100")

function(varnel_bundle target)
  cmake_parse_arguments(ARG "" "BUNDLE;INFO_PLIST" "RESOURCES" ${ARGN})
  if(NOT ARG_BUNDLE OR NOT ARG_INFO_PLIST)
    message(FATAL_ERROR "varnel_bundle(${target}) needs BUNDLE and INFO_PLIST")
  endif()
  set(contents ${CMAKE_BINARY_DIR}/${ARG_BUNDLE}/Contents)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${contents}/MacOS)
  get_target_property(executable ${target} OUTPUT_NAME)
  if(NOT executable)
    set(executable ${target})
  endif()

  set(BUNDLE_EXECUTABLE ${executable})
  set(BUNDLE_VERSION ${VARNEL_BUNDLE_BUILD})
  set(BUNDLE_SHORT_VERSION ${VARNEL_BUNDLE_VERSION})
  configure_file(${ARG_INFO_PLIST} ${contents}/Info.plist @ONLY)

  set(copied "")
  foreach(folder IN LISTS ARG_RESOURCES)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${folder}/*)
    foreach(source IN LISTS files)
      file(RELATIVE_PATH relative ${folder} ${source})
      set(destination ${contents}/Resources/${relative})
      add_custom_command(OUTPUT ${destination}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${destination}
        DEPENDS ${source} VERBATIM)
      list(APPEND copied ${destination})
    endforeach()
  endforeach()
  add_custom_target(${target}BundleResources DEPENDS ${copied})
  add_dependencies(${target} ${target}BundleResources)
  set_property(TARGET ${target} PROPERTY VARNEL_BUNDLE_CONTENTS ${contents})
endfunction()
