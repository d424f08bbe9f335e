# The release key of tests/fixtures/updater/test-release.key, whose secret half is in the repository.
set(PELMIX_PUBLIC_TEST_KEY "3090f85c799f3efec6edc11eea32d1a893eb270e0ff0303440efc575053b8a99")

# Sets OUT to TRUE when KEY is that key: keys are compared as the numbers they spell, so the hex digits may be in
# either case and surrounded by spaces.
function(pelmix_key_secret_is_public key out)
    string(STRIP "${key}" key)
    string(TOLOWER "${key}" key)
    if(key STREQUAL PELMIX_PUBLIC_TEST_KEY)
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()
