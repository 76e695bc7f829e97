# Constants baked into this build. Overridable at configure time.
set(PW_OWN_VERSION "1.0.1" CACHE STRING "Version this build reports")
set(PW_TIER "linux-free" CACHE STRING "Release tier of this build")
set(PW_TIERS "free;plus;pro;linux-free;linux-plus;linux-pro" CACHE STRING "Every known tier")
set(PW_WEB_HOST "pulsewright.example" CACHE STRING "Product web host")
set(PW_API_HOST "api.pulsewright.example" CACHE STRING "Product API host")
set(PW_BETA_HOST "beta.pulsewright.example" CACHE STRING "Beta host")
set(PW_DOCS_URL "https://pulsewright.example/docs" CACHE STRING "Documentation link")
set(PW_COMMUNITY_URL "https://pulsewright.example/community" CACHE STRING "Community link")
# Development verification key: the 72-byte public key blob as hex (ECS1 magic, length, X, Y).
# Its private half is not kept in this repository; a release build sets the publisher's key here.
set(PW_UPDATE_KEY_HEX
    "4543533120000000d7d445ca4b94ce09e9b694f229316ba0459231b0b505467b42f5c4a9c028683d7c83712f23831d29204c9978cc1bbf7e00de1e743b8bb8f836396f5987dfa4bd"
    CACHE STRING "Update verification key blob, 144 hex characters")

# The key the program actually trusts. A testing build trusts the published test key of
# tests/fixtures/update instead, so that the tests can sign manifests the real update check
# accepts. Such a build also honours the test CA and connect-to overrides, so it must never ship;
# trusting a public test key adds nothing to what those overrides already allow.
if(PULSEWRIGHT_TESTING)
  file(READ ${CMAKE_SOURCE_DIR}/tests/fixtures/update/test-key-public.hex PW_TRUSTED_UPDATE_KEY_HEX)
  string(STRIP "${PW_TRUSTED_UPDATE_KEY_HEX}" PW_TRUSTED_UPDATE_KEY_HEX)
else()
  set(PW_TRUSTED_UPDATE_KEY_HEX "${PW_UPDATE_KEY_HEX}")
endif()

set(PW_TIERS_CSV "")
foreach(t ${PW_TIERS})
  string(APPEND PW_TIERS_CSV "\"${t}\", ")
endforeach()
# The full mode's commands and price on Wayland, from their one source (README's copy is
# checked against it by a test).
include(${CMAKE_SOURCE_DIR}/cmake/FullModeText.cmake)
set(PW_FULL_MODE_FILE ${CMAKE_SOURCE_DIR}/packaging/udev/full-mode.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PW_FULL_MODE_FILE})
pw_read_full_mode(${PW_FULL_MODE_FILE})
function(pw_cpp_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()
set(PW_FULL_MODE_COMMANDS_CPP "")
foreach(command IN LISTS PW_FULL_MODE_COMMANDS)
  pw_cpp_string(quoted "${command}")
  string(APPEND PW_FULL_MODE_COMMANDS_CPP "${quoted}, ")
endforeach()
pw_cpp_string(PW_FULL_MODE_AFTER_CPP "${PW_FULL_MODE_AFTER}")
pw_cpp_string(PW_FULL_MODE_PRICE_CPP "${PW_FULL_MODE_PRICE}")
set(PW_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_config.h.in ${PW_GENERATED_DIR}/build_config.h @ONLY)
