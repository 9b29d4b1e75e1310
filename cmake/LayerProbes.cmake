# One library's layer probes (cmake/Layers.cmake), run as a test:
#   cmake -DBUILD_DIR=... -DPROBE_DIR=... -DSUFFIX=... -DGENERATOR=...
#         -DCALLER=<library> -DMAY=<library>,... -DMAY_NOT=<library>,...
#         -P LayerProbes.cmake
# Builds every probe of CALLER, going on past the ones that fail, then
# checks that each call into a library of MAY linked and that each call
# into one of MAY_NOT did not, for want of that library's mark.
string(REPLACE "," ";" may "${MAY}")
string(REPLACE "," ";" may_not "${MAY_NOT}")
set(targets)
foreach(callee IN LISTS may may_not)
  set(probe layer_probe_${CALLER}__${callee})
  file(REMOVE ${PROBE_DIR}/${probe}${SUFFIX})
  list(APPEND targets ${probe})
endforeach()
# The libraries are built before the tests run: Make's rules of the probes
# alone (<target>/fast) spare it a walk through every library's objects.
if(GENERATOR MATCHES "Ninja")
  set(keep_going -k 0)
else()
  list(TRANSFORM targets APPEND /fast)
  set(keep_going -k)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${targets} -- ${keep_going}
  OUTPUT_VARIABLE output ERROR_VARIABLE output)

set(faults)
foreach(callee IN LISTS may)
  if(NOT EXISTS ${PROBE_DIR}/layer_probe_${CALLER}__${callee}${SUFFIX})
    string(APPEND faults "${CALLER} may use ${callee}, but a call into it does not link\n")
  endif()
endforeach()
foreach(callee IN LISTS may_not)
  if(EXISTS ${PROBE_DIR}/layer_probe_${CALLER}__${callee}${SUFFIX})
    string(APPEND faults "${CALLER} may not use ${callee}, but a call into it links\n")
  elseif(NOT output MATCHES "undefined reference to `layer_mark_${callee}'")
    string(APPEND faults "${CALLER}'s call into ${callee} failed without naming the call\n")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "${faults}\nthe build's output:\n${output}")
endif()
message(STATUS "${CALLER}: calls into ${MAY} link; calls into ${MAY_NOT} do not")
