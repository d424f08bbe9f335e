# Run with cmake -P: the build configuration drops the public test key however its digits are written.
cmake_policy(SET CMP0007 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ReleaseKey.cmake)
set(cases
    "3090f85c799f3efec6edc11eea32d1a893eb270e0ff0303440efc575053b8a99|TRUE"
    "3090F85C799F3EFEC6EDC11EEA32D1A893EB270E0FF0303440EFC575053B8A99|TRUE"
    "3090f85C799f3EFEC6edc11eea32d1a893eb270e0ff0303440efc575053B8A99|TRUE"
    " 3090f85c799f3efec6edc11eea32d1a893eb270e0ff0303440efc575053b8a99 |TRUE"
    "3090f85c799f3efec6edc11eea32d1a893eb270e0ff0303440efc575053b8a98|FALSE"
    "|FALSE")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 key)
    list(GET parts 1 expected)
    pelmix_key_secret_is_public("${key}" result)
    if(NOT result STREQUAL expected)
        message(FATAL_ERROR "\"${key}\": secret is public = ${result}, expected ${expected}")
    endif()
endforeach()
