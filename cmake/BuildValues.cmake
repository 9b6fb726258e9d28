# Values of the build (vendor prefix, bundle identifiers, addresses). The product's
# prefix header is their one source: it is read here once per configure and the
# values are handed on as cache entries; there are no fallback values to drift.
include_guard(GLOBAL)

set(_prefix_header ${PROJECT_SOURCE_DIR}/Brevane/Brevane/Mac/Brevane_Prefix.h)
if(NOT EXISTS ${_prefix_header})
  message(FATAL_ERROR "${_prefix_header} is missing: it holds the values of the build")
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_prefix_header})
file(STRINGS ${_prefix_header} _prefix_lines REGEX "^#define BREVANE_[A-Z_]+ \"[^\"]*\"$")
foreach(value INT_NAME VENDOR_PREFIX PLUGIN_BUNDLE_ID SUPPORT_EMAIL ERROR_REPORT_EMAIL)
  set(_found)
  foreach(line ${_prefix_lines})
    if(line MATCHES "^#define BREVANE_${value} \"([^\"]*)\"$")
      set(_found "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(_found STREQUAL "")
    message(FATAL_ERROR "${_prefix_header}: no value for BREVANE_${value}")
  endif()
  set(BREVANE_${value} "${_found}" CACHE INTERNAL "from Brevane_Prefix.h")
endforeach()
