# The recogniser's exponential and trainers once more with the C library told to run its build for processors
# without FMA and AVX2, so the plain variant of the vector exponential is the one that must match std::exp.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    add_test(NAME RecogniserWithoutFma
             COMMAND pelmix_engine_tests
                     --gtest_filter=VectorExponential.*:SoftmaxRegressionTraining.*:EvaluateReport.*)
    set_tests_properties(RecogniserWithoutFma PROPERTIES LABELS unit
                         ENVIRONMENT "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA")
endif()
