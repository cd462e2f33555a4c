# Generates an assembler file that pulls every resource in with .incbin and a
# C++ name table beside it; the object is rebuilt when a resource changes,
# the drawn pictures included.

# The pictures tools/make_images draws at build time.
set(_vlx_img_dir ${CMAKE_BINARY_DIR}/generated/images)
set(_vlx_images
  ${_vlx_img_dir}/interface.png ${_vlx_img_dir}/background.png ${_vlx_img_dir}/map.png)
foreach(_lang English French German Russian Italian Spanish)
  list(APPEND _vlx_images ${_vlx_img_dir}/elements_${_lang}.png)
endforeach()
list(APPEND VLX_GENERATED_RESOURCES ${_vlx_images})
set(_vlx_bold_face ${VLX_FONT_DIR}/DejaVuSans-Bold.ttf)
file(MAKE_DIRECTORY ${_vlx_img_dir})
add_custom_command(
  OUTPUT ${_vlx_images}
  COMMAND make_images ${_vlx_img_dir} ${_vlx_bold_face}
  DEPENDS make_images ${_vlx_bold_face}
  COMMENT "Drawing the interface and button pictures"
  VERBATIM)

file(GLOB_RECURSE _vlx_res CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*)
# A generated file takes the place of the source file of the same name.
foreach(_g IN LISTS VLX_GENERATED_RESOURCES)
  get_filename_component(_gname ${_g} NAME)
  list(FILTER _vlx_res EXCLUDE REGEX "/${_gname}$")
endforeach()
list(APPEND _vlx_res ${VLX_EXTRA_RESOURCES} ${VLX_GENERATED_RESOURCES})
list(SORT _vlx_res)
set(_asm "    .section .rodata\n")
set(_tab "// Generated: the table of embedded resources.\n#include <cstddef>\n#include \"os/os_resource.h\"\n")
set(_entries "")
set(_n 0)
foreach(_f IN LISTS _vlx_res)
  get_filename_component(_name ${_f} NAME)
  string(APPEND _asm "    .balign 16\n    .global vlx_res_${_n}\nvlx_res_${_n}:\n    .incbin \"${_f}\"\n    .global vlx_res_${_n}_end\nvlx_res_${_n}_end:\n    .byte 0\n")
  string(APPEND _tab "extern \"C\" const unsigned char vlx_res_${_n}[], vlx_res_${_n}_end[];\n")
  string(APPEND _entries "  {\"${_name}\", vlx_res_${_n}, vlx_res_${_n}_end},\n")
  math(EXPR _n "${_n} + 1")
endforeach()
string(APPEND _asm "    .section .note.GNU-stack,\"\",@progbits\n")
string(APPEND _tab "const os_resource_entry os_resource_table[] = {\n${_entries}  {nullptr, nullptr, nullptr}};\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/resources.S CONTENT "${_asm}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/resource_table.cpp CONTENT "${_tab}")
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/resources.S PROPERTIES OBJECT_DEPENDS "${_vlx_res}")
add_library(vlx_resources STATIC ${CMAKE_BINARY_DIR}/generated/resources.S
  ${CMAKE_BINARY_DIR}/generated/resource_table.cpp ${_vlx_images})
target_include_directories(vlx_resources PRIVATE ${CMAKE_SOURCE_DIR})
