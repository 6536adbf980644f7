# Helpers shared by every folder's CMakeLists.txt.
#
# A folder is one library target whose sources are the folder's .cpp files; a folder may link only
# the targets of folders below it in the layering of docs/architecture.md, which the test
# "layering" (tools/check-layers) checks include by include.

# pn_folder_library(NAME [AUTOMOC] DEPS dep... PRIVATE_DEPS dep...)
# PRIVATE_DEPS are linked only when the folder has sources (the host libraries behind the platform).
function(pn_folder_library name)
  cmake_parse_arguments(ARG "AUTOMOC" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    if(ARG_AUTOMOC)
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# pn_folder_tests(NAME DEPS dep...): one test program from the folder's test_*.cpp files.
function(pn_folder_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE PN_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# pn_fuzz_target(NAME SOURCE DEPS dep...): a libFuzzer target, built only in the fuzz preset.
function(pn_fuzz_target name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT PN_FUZZ)
    return()
  endif()
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# pn_embed_resources(TARGET name FILES file...): a static library that embeds the files. It defines
# name::install_embedded_resources(), declared in "name/embedded.hpp", which installs a table of the
# files' bytes under their upper-case base names (see base/resources.hpp). An empty list gives an
# empty table.
function(pn_embed_resources)
  cmake_parse_arguments(ARG "" "TARGET" "FILES" ${ARGN})
  if(NOT ARG_TARGET)
    message(FATAL_ERROR "pn_embed_resources needs TARGET")
  endif()
  set(out_root ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(out_dir ${out_root}/${ARG_TARGET})
  file(MAKE_DIRECTORY ${out_dir})
  set(files "")
  foreach(f ${ARG_FILES})
    get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${abs})
  endforeach()
  add_custom_command(
    OUTPUT ${out_dir}/embedded.cpp ${out_dir}/embedded.hpp
    COMMAND pn_embed ${ARG_TARGET} ${out_dir}/embedded.cpp ${out_dir}/embedded.hpp ${files}
    DEPENDS pn_embed ${files}
    COMMENT "Embedding ${ARG_TARGET}"
    VERBATIM)
  add_library(${ARG_TARGET} STATIC ${out_dir}/embedded.cpp ${out_dir}/embedded.hpp)
  target_include_directories(${ARG_TARGET} PUBLIC ${out_root})
  target_link_libraries(${ARG_TARGET} PUBLIC base)
endfunction()
