# Every Windows program carries cmake/windows/utf8.manifest (activeCodePage UTF-8), so the
# UTF-8 paths the program keeps inside reach the system whole through narrow calls too. The
# resource is compiled once here and linked into each executable.
set(KRT_MANIFEST_OBJECT ${CMAKE_BINARY_DIR}/utf8_manifest.o)
set(KRT_MANIFEST_SOURCES ${CMAKE_SOURCE_DIR}/cmake/windows/utf8_manifest.rc
                         ${CMAKE_SOURCE_DIR}/cmake/windows/utf8.manifest)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KRT_MANIFEST_SOURCES})
execute_process(
  COMMAND ${CMAKE_RC_COMPILER} -I ${CMAKE_SOURCE_DIR}/cmake/windows -O coff
          ${CMAKE_SOURCE_DIR}/cmake/windows/utf8_manifest.rc ${KRT_MANIFEST_OBJECT}
  RESULT_VARIABLE manifest_result ERROR_VARIABLE manifest_error)
if(NOT manifest_result EQUAL 0)
  message(FATAL_ERROR "Cannot compile the Windows manifest: ${manifest_error}")
endif()
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${KRT_MANIFEST_OBJECT}>)
