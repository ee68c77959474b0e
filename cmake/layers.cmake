# A library of src/<layer> gives the targets that link it its headers as "<layer>/name.h", and
# no other target sees them: each layer's folder is linked into an include root of its own in
# the build tree, so an include of a layer a target does not link fails to compile, and a bare
# "name.h" of another layer finds nothing. A layer in a subfolder (src/cli/base) is named with
# its whole path ("cli/base/name.h").
function(krt_export_layer target)
  file(RELATIVE_PATH layer ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" root_name ${layer})
  set(root ${CMAKE_BINARY_DIR}/layers/${root_name})
  if(NOT EXISTS ${root}/${layer})
    get_filename_component(parent ${root}/${layer} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${layer} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
