# pgt_resource_library(<target> SCRIPT <file> OUTPUT_NAME <name>)
# Compiles a resource script into the shared object lib<name>.so in the
# installation root. The library exports only its resource directory.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Imported targets are local to this directory; other folders that call the
# function need the plain path.
set(PGT_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")
set(PGT_RESOURCE_COMPILER ${CMAKE_CURRENT_LIST_DIR}/resource_compiler.py CACHE INTERNAL "")

# pgt_resource_source(<var> SCRIPT <file> NAME <name>)
# Compiles a resource script into a C++ source (its path in <var>) that
# defines the resource directory, for a library or a program of its own.
function(pgt_resource_source var)
    cmake_parse_arguments(R "" "SCRIPT;NAME" "" ${ARGN})
    get_filename_component(script ${R_SCRIPT} ABSOLUTE)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${R_NAME}_resources.cpp)
    add_custom_command(
        OUTPUT ${out}
        COMMAND ${PGT_PYTHON} ${PGT_RESOURCE_COMPILER} ${script} -o ${out}
                --depfile ${out}.d
        DEPENDS ${script} ${PGT_RESOURCE_COMPILER}
        DEPFILE ${out}.d
        COMMENT "Compiling resources ${R_SCRIPT}"
        VERBATIM)
    set(${var} ${out} PARENT_SCOPE)
endfunction()

function(pgt_resource_library target)
    cmake_parse_arguments(R "" "SCRIPT;OUTPUT_NAME" "" ${ARGN})
    if(NOT R_SCRIPT OR NOT R_OUTPUT_NAME)
        message(FATAL_ERROR "pgt_resource_library(${target}) needs SCRIPT and OUTPUT_NAME")
    endif()
    pgt_resource_source(out SCRIPT ${R_SCRIPT} NAME ${target})
    add_library(${target} SHARED ${out})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${R_OUTPUT_NAME}
                          CXX_VISIBILITY_PRESET hidden)
endfunction()
