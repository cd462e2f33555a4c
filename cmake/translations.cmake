# Build-time resources of the text layer:
# - the bold face under the name the font code asks for;
# - the translation files, with every @VLX_...@ token replaced by the
#   deployment value of platform/deployment.h (or a -D override), so texts
#   that name a host or address follow the build.
set(_vlx_gen ${CMAKE_BINARY_DIR}/generated/res)
configure_file(${VLX_FONT_DIR}/DejaVuSans-Bold.ttf ${_vlx_gen}/DejaVuSansBold.ttf COPYONLY)
list(APPEND VLX_GENERATED_RESOURCES ${_vlx_gen}/DejaVuSansBold.ttf)

file(STRINGS ${CMAKE_SOURCE_DIR}/platform/deployment.h _vlx_defines REGEX "^#define VLX_[A-Z_]+ \".*\"$")
foreach(_d IN LISTS _vlx_defines)
  string(REGEX REPLACE "^#define (VLX_[A-Z_]+) \"(.*)\"$" "\\1" _key "${_d}")
  string(REGEX REPLACE "^#define (VLX_[A-Z_]+) \"(.*)\"$" "\\2" _value "${_d}")
  if(NOT DEFINED ${_key})
    set(${_key} "${_value}")
  endif()
endforeach()
# The web site's host name, as the alerts show it.
string(REGEX REPLACE "^[a-z]+://([^/]*).*$" "\\1" VLX_WEB_HOST "${VLX_WEB_URL}")

file(GLOB _vlx_texts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/text/*.txt)
foreach(_t IN LISTS _vlx_texts)
  get_filename_component(_name ${_t} NAME)
  configure_file(${_t} ${_vlx_gen}/${_name} @ONLY)
  list(APPEND VLX_GENERATED_RESOURCES ${_vlx_gen}/${_name})
endforeach()
