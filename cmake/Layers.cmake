# The layers as libraries.  Which folder may use which is the table of
# tools/check-layers.sh, read here: each folder's library links exactly the
# libraries of the folders the table allows it, so that what the include
# check sees in the headers the linker sees in the objects.
#
# A static library links nothing by itself, so every such library also gets
# a link check: a small program holding all of its objects, linked with
# nothing but what the library links.  A call into a layer the table does
# not allow is then an undefined reference, and the build fails.
#
# Each library also holds a mark, a function nothing calls (so no program
# takes it in but the link check), through which the tests' layer probes
# (pdffilter_add_layer_probes) call one library from the place of another.

set(layer_table ${PROJECT_SOURCE_DIR}/tools/check-layers.sh)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${layer_table})
# Both tables of the script, the folders' and the single files', have one
# entry a line: `  [key]="folder folder ..."`.
set(entry_pattern "^  \\[([^]]+)\\]=\"([^\"]*)\"$")
file(STRINGS ${layer_table} layer_entries REGEX "${entry_pattern}")
foreach(entry IN LISTS layer_entries)
  string(REGEX REPLACE "${entry_pattern}" "\\1" key "${entry}")
  string(REGEX REPLACE "${entry_pattern}" "\\2" uses "${entry}")
  separate_arguments(uses UNIX_COMMAND "${uses}")
  set(PDFFILTER_LAYER_USES_${key} ${uses})
endforeach()
foreach(folder platform base crypto dsc pdfread pdfwrite interp boundary host/kit host/cli)
  if(NOT DEFINED PDFFILTER_LAYER_USES_${folder})
    message(FATAL_ERROR "${layer_table} has no entry for ${folder}")
  endif()
endforeach()

# The library of each folder in the table.
foreach(folder platform base crypto dsc pdfread pdfwrite interp boundary)
  set(PDFFILTER_LAYER_TARGET_${folder} pdffilter_${folder})
endforeach()
set(PDFFILTER_LAYER_TARGET_host/kernel qtkrn14nu)
set(PDFFILTER_LAYER_TARGET_host/kit pdffilter_hostkit)
set(PDFFILTER_LAYER_TARGET_host/cli pdffilter_cli)

set(PDFFILTER_LINK_CHECK_MAIN ${PROJECT_BINARY_DIR}/layer-checks/LinkCheckMain.cpp)
file(CONFIGURE OUTPUT ${PDFFILTER_LINK_CHECK_MAIN} CONTENT "int main() { return 0; }\n")

# pdffilter_link_layers(<target> <key>... [PUBLIC <folder>...])
#   Links <target> with the library of every folder that the table's entries
#   <key>... allow (a folder's entry, and a single file's beside it), leaving
#   out <target> itself: PUBLIC the folders whose types its headers show,
#   PRIVATE the others.  Then adds its link check.
function(pdffilter_link_layers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC")
  set(uses)
  foreach(key IN LISTS arg_UNPARSED_ARGUMENTS)
    if(NOT DEFINED PDFFILTER_LAYER_USES_${key})
      message(FATAL_ERROR "${layer_table} has no entry for ${key}")
    endif()
    list(APPEND uses ${PDFFILTER_LAYER_USES_${key}})
  endforeach()
  list(REMOVE_DUPLICATES uses)
  foreach(folder IN LISTS arg_PUBLIC)
    if(NOT folder IN_LIST uses)
      message(FATAL_ERROR "${target}: the layer table does not let it use ${folder}")
    endif()
  endforeach()
  foreach(folder IN LISTS uses)
    set(library ${PDFFILTER_LAYER_TARGET_${folder}})
    if(NOT library)
      message(FATAL_ERROR "${target}: no library for the folder ${folder}")
    endif()
    if(library STREQUAL target)
      continue()
    endif()
    if(NOT TARGET ${library})
      message(FATAL_ERROR "${target}: ${library} (${folder}) is not built before it")
    endif()
    if(folder IN_LIST arg_PUBLIC)
      target_link_libraries(${target} PUBLIC ${library})
    else()
      target_link_libraries(${target} PRIVATE ${library})
    endif()
  endforeach()

  set(mark ${PROJECT_BINARY_DIR}/layer-checks/marks/${target}.cpp)
  file(CONFIGURE OUTPUT ${mark} CONTENT "extern \"C\" void layer_mark_${target}() {}\n")
  target_sources(${target} PRIVATE ${mark})
  set_property(GLOBAL APPEND PROPERTY PDFFILTER_LAYER_LIBRARIES ${target})
  # What the library may call: the libraries it links and what they link.
  set(allowed)
  foreach(folder IN LISTS uses)
    set(library ${PDFFILTER_LAYER_TARGET_${folder}})
    get_property(below GLOBAL PROPERTY PDFFILTER_LAYER_ALLOWED_${library})
    list(APPEND allowed ${library} ${below})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY PDFFILTER_LAYER_ALLOWED_${target} ${allowed})

  add_executable(${target}_links ${PDFFILTER_LINK_CHECK_MAIN})
  target_link_libraries(${target}_links PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
  set_target_properties(${target}_links PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/layer-checks)
endfunction()

# pdffilter_add_layer_probes()
#   For every pair of libraries above, a program that calls the second's
#   mark from the place of a file of the first (linked with the first's
#   library, so with just what the first links), and per library a test,
#   layers.<library>, that builds its probes: those into the libraries the
#   table allows it must link, every other one must fail on its call.  So
#   the tests show that the links follow the table and that a use the
#   table does not allow fails to link.  After every library is defined.
#   The calls are compiled with the build; the tests only link.
function(pdffilter_add_layer_probes)
  get_property(libraries GLOBAL PROPERTY PDFFILTER_LAYER_LIBRARIES)
  set(probe_dir ${PROJECT_BINARY_DIR}/layer-checks/probes)
  foreach(callee IN LISTS libraries)
    set(call ${probe_dir}/call_${callee}.cpp)
    file(CONFIGURE OUTPUT ${call} CONTENT
      "extern \"C\" void layer_mark_${callee}();\nint main() {\n  layer_mark_${callee}();\n  return 0;\n}\n")
    add_library(layer_call_${callee} OBJECT ${call})
  endforeach()
  foreach(caller IN LISTS libraries)
    get_property(allowed GLOBAL PROPERTY PDFFILTER_LAYER_ALLOWED_${caller})
    set(targets)
    set(may)
    set(may_not)
    foreach(callee IN LISTS libraries)
      if(callee STREQUAL caller)
        continue()
      endif()
      set(probe layer_probe_${caller}__${callee})
      add_executable(${probe} EXCLUDE_FROM_ALL)
      target_link_libraries(${probe} PRIVATE layer_call_${callee} ${caller})
      set_target_properties(${probe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${probe_dir})
      list(APPEND targets ${probe})
      if(callee IN_LIST allowed)
        list(APPEND may ${callee})
      else()
        list(APPEND may_not ${callee})
      endif()
    endforeach()
    # Lists as commas: a test's arguments are split at semicolons.
    string(REPLACE ";" "," may "${may}")
    string(REPLACE ";" "," may_not "${may_not}")
    add_test(NAME layers.${caller} COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DPROBE_DIR=${probe_dir} -DSUFFIX=${CMAKE_EXECUTABLE_SUFFIX} -DGENERATOR=${CMAKE_GENERATOR}
      -DCALLER=${caller} "-DMAY=${may}" "-DMAY_NOT=${may_not}" -P ${PROJECT_SOURCE_DIR}/cmake/LayerProbes.cmake)
    # The probes build in the build tree, one test at a time.
    set_tests_properties(layers.${caller} PROPERTIES LABELS layers RESOURCE_LOCK build_tree TIMEOUT 600)
  endforeach()
endfunction()
