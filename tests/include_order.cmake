# Checks that the folders of the module include each other in one direction:
#
#   platform < common < xml, zip < host < model < device < custom < psd < api
#   < the exported entry points (the files directly in capsdb/)
#
# A file may include headers of its own folder and of folders before it in
# this order; xml/ and zip/ stand side by side and do not include each
# other. The public headers under include/capsdb/ include nothing of the
# module and may be included from everywhere.
#
# Run as: cmake -DROOT=<repository> -P include_order.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

# Rank of each folder; the entry points rank above every folder.
set(rank_public 0)
set(rank_platform 1)
set(rank_common 2)
set(rank_xml 3)
set(rank_zip 3)
set(rank_host 4)
set(rank_model 5)
set(rank_device 6)
set(rank_custom 7)
set(rank_psd 8)
set(rank_api 9)
set(rank_entry 10)

# The layer of a header named in an include ("capsdb/<folder>/<file>" or a
# public header "capsdb/<file>.h"), or of a file by its repository path.
function(layer_of_include name out)
  if(name MATCHES "^capsdb/([a-z_]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "public" PARENT_SCOPE)
  endif()
endfunction()

function(layer_of_file rel out)
  if(rel MATCHES "^include/")
    set(${out} "public" PARENT_SCOPE)
  elseif(rel MATCHES "^capsdb/([a-z_]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "entry" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files RELATIVE ${ROOT}
  ${ROOT}/capsdb/*.h ${ROOT}/capsdb/*.cpp ${ROOT}/capsdb/*.c
  ${ROOT}/include/*.h)
set(failures 0)
set(checked 0)
foreach(rel ${files})
  layer_of_file("${rel}" from)
  if(NOT DEFINED rank_${from})
    message(SEND_ERROR "${rel}: folder '${from}' has no place in the include order")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  file(STRINGS ${ROOT}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]capsdb/")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" name "${line}")
    layer_of_include("${name}" to)
    math(EXPR checked "${checked} + 1")
    if(NOT DEFINED rank_${to})
      message(SEND_ERROR "${rel}: includes ${name}, whose folder '${to}' has no place in the order")
      math(EXPR failures "${failures} + 1")
    elseif(from STREQUAL to)
      # Its own folder.
    elseif(NOT rank_${to} LESS rank_${from})
      message(SEND_ERROR
        "${rel}: includes ${name}: '${from}' may not include '${to}' "
        "(order: platform < common < xml, zip < host < model < device < custom < psd < api "
        "< entry points)")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no includes found under ${ROOT}/capsdb")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) against the folder order")
endif()
message(STATUS "${checked} includes follow the folder order")
