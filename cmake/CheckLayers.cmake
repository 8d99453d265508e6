# Refuses an #include that runs up a layer: each folder of the code has a rank,
# and a file may include only headers of its own rank or below. The library's
# rooms and the window's screens each have a rank of their own, so no two of
# them can include each other.
# Run as
#   cmake -DROOT=<source tree> [-DSTAMP=<file to touch>] -P CheckLayers.cmake
# DEVELOPERS.md shows the same order.

# Prefix and rank; a longer prefix is listed before a shorter one it starts with.
set(layers
  "platform/foundation/=5"
  "videotools/core/=10"
  "videotools/h264/refdecoder/=25"
  "videotools/h264/=20"
  "videotools/containers/=30"
  "videotools/api/=40"
  "videotools/bd/=50"
  "videotools/flat/=60"
  "taskmanager/src/=70"
  "platform/cocoa/=72"
  "platform/diskarbitration/=72"
  "platform/imagecapture/=72"
  "taskmanager/mac/=75"
  "taskmanager/helper/=80"
  "src/project/src/base/=100"
  "src/project/src/files/=101"
  "src/project/src/store/=102"
  "src/project/src/records/=103"
  "src/project/src/devices/=104"
  "src/project/src/posters/=105"
  "src/project/src/search/=106"
  "src/project/src/export/=107"
  "src/project/src/managers/=108"
  "src/project/src/import/=109"
  "src/project/src/models/=110"
  "src/project/src/widgets/=112"
  "src/project/src/filmstrip/=115"
  "src/project/src/tasks/=117"
  "src/project/src/window/shared/=120"
  "src/project/src/window/menus/=121"
  "src/project/src/window/taskwindow/=122"
  "src/project/src/window/preferences/=123"
  "src/project/src/window/infopanel/=124"
  "src/project/src/window/browser/=125"
  "src/project/src/window/sourcelist/=126"
  "src/project/src/window/deviceimport/=127"
  "src/project/src/window/main/=128"
  "src/project/src/kestrani/=130")

function(layer_of path out_rank out_prefix)
  set(${out_rank} "" PARENT_SCOPE)
  foreach(entry IN LISTS layers)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 prefix)
    list(GET pair 1 rank)
    string(FIND "${path}" "${prefix}" at)
    if(at EQUAL 0)
      set(${out_rank} ${rank} PARENT_SCOPE)
      set(${out_prefix} ${prefix} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: ROOT is not set")
endif()
file(GLOB_RECURSE sources RELATIVE ${ROOT}
     ${ROOT}/videotools/*.h ${ROOT}/videotools/*.cpp ${ROOT}/taskmanager/*.h ${ROOT}/taskmanager/*.cpp
     ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp ${ROOT}/src/*.h ${ROOT}/src/*.cpp)
set(faults)
foreach(source IN LISTS sources)
  layer_of("${source}" rank prefix)
  if(rank STREQUAL "")
    # A file of the application outside every ranked folder would go unchecked.
    if(source MATCHES "^src/project/src/([^/]+|window/[^/]+)$")
      list(APPEND faults "${source}: sits in no room of src/project/src")
    endif()
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    layer_of("${header}" header_rank header_prefix)
    if(NOT header_rank STREQUAL "" AND header_rank GREATER rank)
      list(APPEND faults "${source}: includes ${header}, a layer above it (${header_prefix} over ${prefix})")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes that run up a layer, and files in no room:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
