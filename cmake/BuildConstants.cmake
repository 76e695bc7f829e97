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
# Its private half is not kept in this repository.
set(PW_UPDATE_KEY_HEX "" CACHE STRING "Update verification key blob, 144 hex characters")

set(PW_TIERS_CSV "")
foreach(t ${PW_TIERS})
  string(APPEND PW_TIERS_CSV "\"${t}\", ")
endforeach()
set(PW_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_config.h.in ${PW_GENERATED_DIR}/build_config.h @ONLY)
