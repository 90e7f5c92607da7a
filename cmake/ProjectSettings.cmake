# Warning and sanitizer settings as INTERFACE targets, linked only to our own targets.
add_library(ferrowick_warnings INTERFACE)
target_compile_options(ferrowick_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
if(FERROWICK_WARNINGS_AS_ERRORS)
  target_compile_options(ferrowick_warnings INTERFACE -Werror)
endif()

add_library(ferrowick_sanitizers INTERFACE)
if(FERROWICK_SANITIZE)
  target_compile_options(ferrowick_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(ferrowick_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

add_library(ferrowick_settings INTERFACE)
target_link_libraries(ferrowick_settings INTERFACE ferrowick_warnings ferrowick_sanitizers)

# ThreadSanitizer: a build of its own, as it cannot be combined with AddressSanitizer.
option(FERROWICK_TSAN "Build with ThreadSanitizer" OFF)
if(FERROWICK_TSAN)
  if(FERROWICK_SANITIZE)
    message(FATAL_ERROR "FERROWICK_TSAN and FERROWICK_SANITIZE cannot be combined")
  endif()
  target_compile_options(ferrowick_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(ferrowick_sanitizers INTERFACE -fsanitize=thread)
endif()
