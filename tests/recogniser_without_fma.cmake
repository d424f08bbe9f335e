# The recogniser's exponential, trainers and vector loops once more with the C library told to run as on a
# processor without AVX2, FMA and AVX-512: its exp is then its build for such processors, so the plain variant of
# the vector exponential is the one that must match std::exp, and the program's own checks, which read the
# library's, take the baseline variants of the hot loops.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    add_test(NAME RecogniserWithoutFma
             COMMAND pelmix_engine_tests
                     --gtest_filter=VectorExponential.*:SoftmaxRegressionTraining.*:EvaluateReport.*:FeatureExtraction.*:NearestNeighboursVote.*)
    set_tests_properties(RecogniserWithoutFma PROPERTIES LABELS unit
                         ENVIRONMENT "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX512F")
endif()
