# Compiles through ccache when it is installed (scripts/install-deps installs it), unless the caller chose a
# launcher of its own. Paths below the checkout are hashed relative to it and the build folder's own path is left out
# of the hash, so another checkout of the same sources on this machine (a fresh clone, a worktree) is served from the
# same cache. PELMIX_COMPILER_CACHE=OFF compiles without it.
option(PELMIX_COMPILER_CACHE "Compile through ccache when it is installed" ON)
if(PELMIX_COMPILER_CACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(PELMIX_CCACHE ccache)
    if(PELMIX_CCACHE)
        get_filename_component(pelmix_checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
        set(pelmix_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${pelmix_checkout} CCACHE_NOHASHDIR=1
                            ${PELMIX_CCACHE})
        set(CMAKE_C_COMPILER_LAUNCHER ${pelmix_launcher})
        set(CMAKE_CXX_COMPILER_LAUNCHER ${pelmix_launcher})
    endif()
endif()
