# A library of src/<layer> gives the targets that link it its headers as "<layer>/name.h", and
# no other target sees them: each layer's folder is linked into an include root of its own in
# the build tree, so an include of a layer a target does not link fails to compile, and a bare
# "name.h" of another layer finds nothing.
function(krt_export_layer target)
  get_filename_component(layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  if(NOT EXISTS ${root}/${layer})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${layer} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
