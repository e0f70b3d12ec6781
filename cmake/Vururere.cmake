# The desktop program's additions to the shared units (its widget library, and
# the members that only its copies of the shared units hold): a "Vururere"
# folder inside each shared folder, built as a library of their own that only
# the desktop program and its tests link. The dock never carries them.
set(vururere_unit_sources "")
set(vururere_unit_includes "")
foreach(folder IN LISTS VARNEL_SHARED_FOLDERS ITEMS Units)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/Vururere)
    file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/Vururere/*.cpp)
    list(APPEND vururere_unit_sources ${folder_sources})
    list(APPEND vururere_unit_includes ${CMAKE_SOURCE_DIR}/${folder}/Vururere)
  endif()
endforeach()

if(vururere_unit_sources AND TARGET VarnelShared)
  add_library(VururereUnits STATIC ${vururere_unit_sources})
  target_include_directories(VururereUnits PUBLIC ${vururere_unit_includes})
  # Whole archive wherever it is linked: classes register themselves by name
  # from static initializers.
  target_link_libraries(VururereUnits PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,VarnelShared>")
endif()

# The program itself.
if(EXISTS ${CMAKE_SOURCE_DIR}/Vururere/CMakeLists.txt)
  add_subdirectory(${CMAKE_SOURCE_DIR}/Vururere ${CMAKE_BINARY_DIR}/Vururere)
endif()
