# tarven_layer(<name> <path>...) makes the static library <name> of one
# layer. Its public include root, under the build tree, holds links to the
# given folders and headers (paths from the source root) and nothing else:
# sources include "runtime/screen/screen.h" as from the source root, but only
# layers that link <name> find it.
function(tarven_layer name)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  foreach(path IN LISTS ARGN)
    # A folder that an earlier configure linked whole stands in the way of
    # the links of its files: made through it, each would replace the source
    # file itself. Such a link goes first.
    string(REPLACE "/" ";" folders ${path})
    list(POP_BACK folders)
    set(dir ${root})
    foreach(folder IN LISTS folders)
      set(dir ${dir}/${folder})
      if(IS_SYMLINK ${dir})
        file(REMOVE ${dir})
      endif()
    endforeach()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  add_library(${name} STATIC)
  target_include_directories(${name} PUBLIC ${root})
endfunction()
