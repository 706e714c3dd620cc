# Each layer is a library of its own. Its sources reach the headers of their own folder and of
# the layers the library links, nothing else: every folder is on the include path only through
# a view in the build tree that holds a link to that one folder. An include that runs the wrong
# way fails to compile (scripts/check-layers.py says so sooner, and names the rule).
function(veridune_layer_headers target folder)
  set(view ${CMAKE_BINARY_DIR}/layers/${folder})
  if(NOT IS_SYMLINK ${view}/${folder})
    file(MAKE_DIRECTORY ${view})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${view})
endfunction()
