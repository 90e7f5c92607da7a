# Deployment settings: supplied by whoever builds the program, never committed with real values,
# never printed. They land in a generated header inside the build tree only.
set(FERROWICK_CWR_PASSWORD "" CACHE STRING "Default password of MicroAide CWR units")
set(FERROWICK_IXS_USERNAME "" CACHE STRING "Default user name of ElectroLogIXS units")
set(FERROWICK_IXS_PASSWORD "" CACHE STRING "Default password of ElectroLogIXS units")
mark_as_advanced(FERROWICK_CWR_PASSWORD FERROWICK_IXS_USERNAME FERROWICK_IXS_PASSWORD)

set(FERROWICK_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")

# Written as a C++ raw string so that any character of a value survives unchanged.
function(ferrowick_cpp_literal out value)
  set(${out} "R\"ferrowick(${value})ferrowick\"" PARENT_SCOPE)
endfunction()
ferrowick_cpp_literal(FERROWICK_CWR_PASSWORD_LITERAL "${FERROWICK_CWR_PASSWORD}")
ferrowick_cpp_literal(FERROWICK_IXS_USERNAME_LITERAL "${FERROWICK_IXS_USERNAME}")
ferrowick_cpp_literal(FERROWICK_IXS_PASSWORD_LITERAL "${FERROWICK_IXS_PASSWORD}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/deployment.h.in"
               "${FERROWICK_GENERATED_DIR}/ferrowick/deployment.h" @ONLY)
