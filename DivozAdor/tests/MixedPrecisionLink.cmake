# Run as a test with -P. A program compiled for one precision links and runs
# with the library of that precision, and fails to link with the other one,
# the linker naming the mismatch. The exported DivozAdorD carries QmDouble
# for the programs that use the installed package.
# In: CXX, SOURCE_DIR, WORK_DIR, FLOAT_LIB, DOUBLE_LIB, EXPORT_DIR.
file(MAKE_DIRECTORY ${WORK_DIR})
set(program ${SOURCE_DIR}/DivozAdor/tests/MixedPrecisionProgram.cpp)
set(failures "")

function(try_link name definition library expect)
  set(out ${WORK_DIR}/${name})
  file(REMOVE ${out})
  execute_process(
    COMMAND ${CXX} -std=c++17 ${definition} -I${SOURCE_DIR} ${program} ${library} -o ${out}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expect STREQUAL "links")
    if(NOT status EQUAL 0)
      set(failures "${failures}\n${name}: did not link:\n${output}" PARENT_SCOPE)
      return()
    endif()
    execute_process(COMMAND ${out} RESULT_VARIABLE ran)
    if(NOT ran EQUAL 0)
      set(failures "${failures}\n${name}: linked but ran wrong (${ran})" PARENT_SCOPE)
    endif()
  else()
    if(status EQUAL 0)
      set(failures "${failures}\n${name}: linked, expected a failure naming ${expect}" PARENT_SCOPE)
    elseif(NOT output MATCHES "${expect}")
      set(failures "${failures}\n${name}: failed without naming ${expect}:\n${output}"
          PARENT_SCOPE)
    endif()
  endif()
endfunction()

try_link(float_with_float "-UQmDouble" ${FLOAT_LIB} links)
try_link(double_with_double "-DQmDouble" ${DOUBLE_LIB} links)
try_link(double_with_float "-DQmDouble" ${FLOAT_LIB}
         "DivozAdor_built_for_double_precision_but_linked_with_float")
try_link(float_with_double "-UQmDouble" ${DOUBLE_LIB}
         "DivozAdor_built_for_float_precision_but_linked_with_double")

file(GLOB exports ${EXPORT_DIR}/*/tralvikTargets.cmake)
if(NOT exports)
  set(failures "${failures}\nno export file under ${EXPORT_DIR}")
else()
  list(GET exports 0 export)
  file(READ ${export} text)
  string(REGEX MATCH "set_target_properties\\(tralvik::DivozAdorD PROPERTIES[^)]*\\)" double
               "${text}")
  string(REGEX MATCH "set_target_properties\\(tralvik::DivozAdor PROPERTIES[^)]*\\)" single
               "${text}")
  if(NOT double MATCHES "INTERFACE_COMPILE_DEFINITIONS \"QmDouble\"")
    set(failures "${failures}\nthe exported DivozAdorD does not carry QmDouble:\n${double}")
  endif()
  if(single MATCHES "QmDouble")
    set(failures "${failures}\nthe exported DivozAdor carries QmDouble:\n${single}")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
