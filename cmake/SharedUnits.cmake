# The library compiled into both programs: the object framework, the platform
# utilities, the sprite engine and the views and grids.
set(VARNEL_SHARED_FOLDERS
  Units/Classes Units/Utilities Units/HIToolbox Units/CrossPlatform Units/PCRERegex
  AccessibilityHelper CocoaBlockHelpers SpriteEngine_1 Units/Cocoa Units/GridView)

set(shared_sources "")
set(shared_includes "")
foreach(folder IN LISTS VARNEL_SHARED_FOLDERS)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder})
    file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND shared_sources ${folder_sources})
    list(APPEND shared_includes ${CMAKE_SOURCE_DIR}/${folder})
  endif()
endforeach()
# Units directly under Units/ (stack images, drawing themes, ...).
if(EXISTS ${CMAKE_SOURCE_DIR}/Units)
  file(GLOB unit_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Units/*.cpp)
  list(APPEND shared_sources ${unit_sources})
  list(APPEND shared_includes ${CMAKE_SOURCE_DIR}/Units)
endif()

if(shared_sources)
  get_property(platform_libs GLOBAL PROPERTY VARNEL_PLATFORM_LIBRARIES)
  add_library(VarnelShared STATIC ${shared_sources})
  target_include_directories(VarnelShared PUBLIC ${shared_includes})
  target_link_libraries(VarnelShared PUBLIC ${platform_libs} Threads::Threads)
endif()

# The desktop program's additions to these units, kept apart, and the program.
include(Vururere)
