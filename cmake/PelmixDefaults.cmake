# What every target of ours shares, for the main build and the engine-only one (cmake/engine-only).
set(PELMIX_ROOT_DIR "${CMAKE_CURRENT_LIST_DIR}/.." CACHE INTERNAL "")
get_filename_component(PELMIX_ROOT_DIR "${PELMIX_ROOT_DIR}" ABSOLUTE)

# Our own code builds with warnings as errors (records have default member initialisers, so partly braced
# initialisation is intended). Four-double vectors pass by value between always-inlined helpers of the recogniser;
# -Wpsabi only notes that such a signature would differ between AVX and other callers, and none crosses a library
# boundary. One target per call: a second name would be silently ignored.
function(pelmix_defaults target)
    if(ARGN)
        message(FATAL_ERROR "pelmix_defaults takes one target; also given: ${ARGN}")
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers
                                             -Wno-psabi)
    target_include_directories(${target} PUBLIC ${PELMIX_ROOT_DIR} ${CMAKE_BINARY_DIR}/generated)
endfunction()

# Sources of a folder tree, so adding a file needs no edit here.
function(pelmix_sources out)
    set(files)
    foreach(dir IN LISTS ARGN)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
        list(APPEND files ${found})
    endforeach()
    set(${out} ${files} PARENT_SCOPE)
endfunction()
