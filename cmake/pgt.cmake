# Build helpers shared by every module.

set(PGT_TEST_DIR ${CMAKE_BINARY_DIR}/tests)

add_library(pgt_test_main STATIC ${PROJECT_SOURCE_DIR}/platform/testkit/test_main.cpp)
target_link_libraries(pgt_test_main PUBLIC GTest::gtest)
target_compile_definitions(pgt_test_main PRIVATE PGT_ROOT_DIR="${PGT_ROOT}")

# pgt_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
# A GoogleTest executable whose cases are registered with CTest one by one.
function(pgt_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} pgt_test_main GTest::gtest)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PGT_TEST_DIR})
    # One variable only: test discovery splits a list into separate arguments.
    # The test main sets PGT_ROOT.
    set(props ENVIRONMENT "PGT_DISPLAY=headless")
    if(T_LABELS)
        list(APPEND props LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
                         WORKING_DIRECTORY ${PGT_TEST_DIR} PROPERTIES ${props})
endfunction()

# pgt_benchmark(<name> SOURCES ... [LIBS ...])
function(pgt_benchmark name)
    if(NOT PGT_BENCHMARKS)
        return()
    endif()
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# pgt_fuzz(<name> SOURCES ... [LIBS ...] [CORPUS dir])
# The sources define LLVMFuzzerTestOneInput. With PGT_FUZZ and clang this is a
# libFuzzer binary; otherwise it links a replay driver that runs the seed corpus
# and a fixed series of mutations of it, and is registered as a test, so every
# build exercises the reader on damaged input.
function(pgt_fuzz name)
    cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    if(PGT_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        add_executable(${name} ${F_SOURCES})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_libraries(${name} PRIVATE ${F_LIBS})
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
        # scripts/run-fuzzers.sh reads which targets exist and their seeds.
        file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus "${F_CORPUS}")
    else()
        add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/platform/testkit/fuzz_replay_main.cpp)
        target_link_libraries(${name} PRIVATE ${F_LIBS})
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PGT_TEST_DIR})
        set(corpus "")
        if(F_CORPUS)
            set(corpus ${F_CORPUS})
        endif()
        add_test(NAME ${name}.replay COMMAND ${name} ${corpus} WORKING_DIRECTORY ${PGT_TEST_DIR})
        set_tests_properties(${name}.replay PROPERTIES LABELS fuzz
                             ENVIRONMENT "PGT_DISPLAY=headless;PGT_ROOT=${PGT_ROOT}")
    endif()
endfunction()

# pgt_glob_sources(<target> [TEST_LIBS ...])
# Adds every *.cpp of the current directory to <target>; *_test.cpp files
# become the test executable <dir>_tests, *_bench.cpp files the benchmark
# <dir>_bench, both linked with <target> and TEST_LIBS. Lets several people
# add files to one module without touching its build file.
function(pgt_glob_sources target)
    cmake_parse_arguments(G "" "PREFIX" "TEST_LIBS" ${ARGN})
    file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    set(sources "")
    set(tests "")
    set(benches "")
    foreach(f ${all})
        if(f MATCHES "_test\\.cpp$")
            list(APPEND tests ${f})
        elseif(f MATCHES "_bench\\.cpp$")
            list(APPEND benches ${f})
        elseif(NOT f MATCHES "_fuzz\\.cpp$")
            list(APPEND sources ${f})
        endif()
    endforeach()
    if(sources)
        target_sources(${target} PRIVATE ${sources})
    endif()
    if(G_PREFIX)
        set(stem ${G_PREFIX})
    else()
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
        string(REPLACE "/" "_" stem ${rel})
    endif()
    if(tests)
        pgt_test(${stem}_tests SOURCES ${tests} LIBS ${target} ${G_TEST_LIBS})
    endif()
    if(benches)
        pgt_benchmark(${stem}_bench SOURCES ${benches} LIBS ${target} ${G_TEST_LIBS})
    endif()
endfunction()

# pgt_module(<target> [LIBS ...])
# A static module made of the current directory's sources (through
# pgt_glob_sources). While the folder has no sources yet it is an interface
# library, so the modules that link it configure and build already.
function(pgt_module target)
    cmake_parse_arguments(M "" "PREFIX" "LIBS;TEST_LIBS" ${ARGN})
    file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER all EXCLUDE REGEX "_(test|bench|fuzz)\\.cpp$")
    if(all)
        add_library(${target} STATIC)
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${M_LIBS})
        set(glob_args TEST_LIBS pgt_testkit ${M_TEST_LIBS})
        if(M_PREFIX)
            list(APPEND glob_args PREFIX ${M_PREFIX})
        endif()
        pgt_glob_sources(${target} ${glob_args})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${M_LIBS})
    endif()
endfunction()
