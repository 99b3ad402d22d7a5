# Writes the revision the build is made from into OUTPUT, touching the file only when the text changes.
execute_process(COMMAND git rev-parse --short=7 HEAD
  WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT commit MATCHES "^[0-9a-f]+$")
  set(commit "0000000")
endif()
string(SUBSTRING "${commit}0000000" 0 7 commit)
set(text "// Generated at build time.\nnamespace qm::app {\nconst char* build_commit() { return \"${commit}\"; }\n}\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
