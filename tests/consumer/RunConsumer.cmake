# cmake -P script: install BUILD_DIR to WORK_DIR/prefix, build SOURCE_DIR against it and run the result.
function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${result})")
    endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run("Installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --component Development --prefix ${prefix})
foreach(header controls/StrCaps.h controls/MyEdit.h controls/MyComboBox.h platform/FormatSettings.h
               automation/AutoVariant.h data/SqlDataSet.h dbcontrols/DBGrid.h)
    if(NOT EXISTS ${prefix}/include/tocsinet/${header})
        message(FATAL_ERROR "include/tocsinet/${header} was not installed")
    endif()
endforeach()
run("Configuring the consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DTOCSINET_README=${README})
run("Building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run("Running the consumer" ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${WORK_DIR}/build/tocsinet_consumer)
# The README's example on an SQLite database in memory: it must run, and report the refused post.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${WORK_DIR}/build/tocsinet_readme_example
                RESULT_VARIABLE result OUTPUT_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "refused: ")
    message(FATAL_ERROR "The README's example failed (${result}): ${output}")
endif()
