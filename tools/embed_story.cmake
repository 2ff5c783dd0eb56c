# Writes OUT, a C++ source holding the story's JSON texts from DIR
# (tutorial.json, stage01.json ... stage10.json) as raw string literals,
# so the content is part of the program and never read from a folder.
# Run as: cmake -DDIR=<folder> -DOUT=<file.cpp> -P embed_story.cmake
set(delimiter "story")
function(literal file out)
  file(READ "${file}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw string delimiter )${delimiter}\"")
  endif()
  set(${out} "R\"${delimiter}(${text})${delimiter}\"" PARENT_SCOPE)
endfunction()

set(body "// Generated from src/Model/story/*.json by tools/embed_story.cmake: do not edit.\n")
string(APPEND body "#include <string_view>\n\n#include \"Model/conversation_model.h\"\n\n")
string(APPEND body "namespace game::story {\n\nnamespace {\n\n")
literal("${DIR}/tutorial.json" tutorial)
string(APPEND body "constexpr std::string_view kTutorial = ${tutorial};\n\n")
string(APPEND body "constexpr std::string_view kStages[10] = {\n")
foreach(s RANGE 1 10)
  if(s LESS 10)
    set(name "stage0${s}")
  else()
    set(name "stage${s}")
  endif()
  literal("${DIR}/${name}.json" stage)
  string(APPEND body "${stage},\n")
endforeach()
string(APPEND body "};\n\n}  // namespace\n\n")
string(APPEND body "std::string_view tutorialText() { return kTutorial; }\n\n")
string(APPEND body "std::string_view stageText(int s) { return s >= 1 && s <= 10 ? kStages[s - 1] : std::string_view(); }\n\n")
string(APPEND body "}  // namespace game::story\n")

# Only a changed text rewrites the file, so an unchanged story rebuilds nothing.
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
