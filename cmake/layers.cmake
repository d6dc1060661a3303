# tarven_layer(<name> <path>...) makes the static library <name> of one
# layer. Its public include root, under the build tree, holds links to the
# given folders and headers (paths from the source root) and nothing else:
# sources include "runtime/screen/screen.h" as from the source root, but only
# layers that link <name> find it.
function(tarven_layer name)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  foreach(path IN LISTS ARGN)
    # A folder's link left by an earlier layout of the include root would
    # take the links made below it into the source tree: it goes first.
    get_filename_component(dir ${path} DIRECTORY)
    string(REPLACE "/" ";" parts "${dir}")
    set(prefix "")
    foreach(part IN LISTS parts)
      string(APPEND prefix "${part}")
      if(IS_SYMLINK ${root}/${prefix})
        file(REMOVE ${root}/${prefix})
      endif()
      string(APPEND prefix "/")
    endforeach()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  add_library(${name} STATIC)
  target_include_directories(${name} PUBLIC ${root})
endfunction()
