# Plug-in bundles: the loadable module that the host opens, laid out as on the Mac.
#
#   NAME.bundle/Contents/Info.plist       CFBundleIdentifier = IDENTIFIER
#   NAME.bundle/Contents/MacOS/NAME       ELF module exporting only the 14 ems_* entries
#   NAME.bundle/Contents/Resources/*.icns icons read by LoadIcon
#   NAME.bundle/NAME/                     shipped files (the installation folder's subfolder)
#
# brevane_add_plugin_bundle(TARGET target NAME name IDENTIFIER id
#     [OUTPUT_DIR dir]          where NAME.bundle goes (default ${BREVANE_STAGE_DIR})
#     [SOURCES src...]          sources of the module itself
#     LIBS lib...               what it links besides the host binding emsplug_mac;
#                               SOURCES or LIBS define create_plugin()
#     [ICONS name...]           icons made by make_icns into Contents/Resources
#     [FILES file...]           copied into NAME.bundle/NAME/
#     [DIRECTORIES dir...]      copied with their contents into NAME.bundle/NAME/
#     [PROGRAMS link=program...] symbolic links in NAME.bundle/NAME/ to installed programs)
include_guard(DIRECTORY)

# BREVANE_VENDOR_PREFIX, BREVANE_PLUGIN_BUNDLE_ID: what install_dir() looks bundles up by.
include(${CMAKE_CURRENT_LIST_DIR}/BuildValues.cmake)
set(BREVANE_PLUGIN_VERSION "${PROJECT_VERSION}")

# The host's entry points: the module exports these and nothing else.
set(BREVANE_EMS_ENTRIES
  ems_plugin_version ems_plugin_init ems_translator_info ems_can_translate
  ems_translate_file ems_plugin_config ems_plugin_finish ems_attacher_info
  ems_attacher_hook ems_special_info ems_special_hook ems_idle ems_score_junk
  ems_user_mark_junk)


function(_brevane_icon_tool)
  if(NOT TARGET brevane_make_icns)
    add_executable(brevane_make_icns ${PROJECT_SOURCE_DIR}/Brevane/bundle/icons/make_icns.cpp)
  endif()
endfunction()

function(brevane_add_plugin_bundle)
  cmake_parse_arguments(B "" "TARGET;NAME;IDENTIFIER;OUTPUT_DIR"
    "SOURCES;LIBS;ICONS;FILES;DIRECTORIES;PROGRAMS" ${ARGN})
  foreach(required TARGET NAME IDENTIFIER)
    if(NOT B_${required})
      message(FATAL_ERROR "brevane_add_plugin_bundle: ${required} is missing")
    endif()
  endforeach()
  if(NOT B_OUTPUT_DIR)
    set(B_OUTPUT_DIR ${BREVANE_STAGE_DIR})
  endif()
  set(bundle ${B_OUTPUT_DIR}/${B_NAME}.bundle)

  # Exports: the entries get default visibility in the binding; the version
  # script makes sure nothing else of the static libraries leaks out.
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${B_TARGET}.exports)
  list(JOIN BREVANE_EMS_ENTRIES ";\n    " globals)
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n    ${globals};\n  local: *;\n};\n")

  # Keeps the binding's entry unit and the product's create_plugin in the link, wherever
  # they sit in the static libraries.
  set(keep ${CMAKE_CURRENT_BINARY_DIR}/${B_TARGET}-keep.cpp)
  file(CONFIGURE OUTPUT ${keep} CONTENT [[
class EmsPlugin;
EmsPlugin *create_plugin();
extern "C" int link_mac_emsapi;
__attribute__((used)) static void *const keep_in_module[] = {
    reinterpret_cast<void *>(&link_mac_emsapi), reinterpret_cast<void *>(&create_plugin)};
]])

  add_library(${B_TARGET} MODULE ${keep} ${B_SOURCES})
  set_target_properties(${B_TARGET} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${B_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${bundle}/Contents/MacOS
    LINK_DEPENDS ${map})
  # nodelete: Qt keeps the module's registrations (resources, meta types) until the
  # process exits, so the module must stay mapped after the host closes it.
  target_link_options(${B_TARGET} PRIVATE
    "LINKER:--version-script=${map}" "LINKER:-z,nodelete")
  # Every symbol resolved at link time, but for clang's sanitizer runtime, which
  # only the program that loads the module carries.
  if(NOT (BREVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${B_TARGET} PRIVATE "LINKER:-z,defs")
  endif()
  target_link_libraries(${B_TARGET} PRIVATE emsplug_mac ${B_LIBS})

  _brevane_bundle_info_plist(${bundle} ${B_NAME} ${B_IDENTIFIER})

  set(outputs)
  if(B_ICONS)
    _brevane_icon_tool()
    set(icons)
    foreach(icon ${B_ICONS})
      list(APPEND icons ${bundle}/Contents/Resources/${icon}.icns)
    endforeach()
    add_custom_command(OUTPUT ${icons}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}/Contents/Resources
      COMMAND brevane_make_icns ${bundle}/Contents/Resources ${B_ICONS}
      DEPENDS brevane_make_icns
      COMMENT "Icons of ${B_NAME}.bundle")
    list(APPEND outputs ${icons})
  endif()

  set(shipped ${bundle}/${B_NAME})
  file(MAKE_DIRECTORY ${shipped})
  foreach(file ${B_FILES})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${B_NAME}.bundle: ${file} is missing")
    endif()
    get_filename_component(base ${file} NAME)
    add_custom_command(OUTPUT ${shipped}/${base}
      COMMAND ${CMAKE_COMMAND} -E copy ${file} ${shipped}/${base}
      DEPENDS ${file})
    list(APPEND outputs ${shipped}/${base})
  endforeach()
  foreach(dir ${B_DIRECTORIES})
    if(NOT IS_DIRECTORY ${dir})
      message(FATAL_ERROR "${B_NAME}.bundle: the folder ${dir} is missing")
    endif()
    get_filename_component(base ${dir} NAME)
    file(GLOB_RECURSE contents CONFIGURE_DEPENDS ${dir}/*)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${B_TARGET}-${base}.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${shipped}/${base}
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${dir} ${shipped}/${base}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${contents})
    list(APPEND outputs ${stamp})
  endforeach()
  foreach(link ${B_PROGRAMS})
    string(REPLACE "=" ";" parts ${link})
    list(GET parts 0 link_name)
    list(GET parts 1 program)
    find_program(BREVANE_PROGRAM_${program} ${program} REQUIRED)
    file(CREATE_LINK ${BREVANE_PROGRAM_${program}} ${shipped}/${link_name} SYMBOLIC)
  endforeach()

  add_custom_target(${B_TARGET}_files DEPENDS ${outputs})
  add_dependencies(${B_TARGET} ${B_TARGET}_files)
endfunction()

# Contents/Info.plist: written at configure time, so the bundle is whole from the start.
function(_brevane_bundle_info_plist bundle name identifier)
  set(PLUGIN_BUNDLE_NAME ${name})
  set(PLUGIN_BUNDLE_IDENTIFIER ${identifier})
  set(PLUGIN_BUNDLE_VERSION ${BREVANE_PLUGIN_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/Brevane/bundle/Info.plist.in
    ${bundle}/Contents/Info.plist @ONLY)
endfunction()
