# Writes OUTPUT, a C++ source defining Dadad::Gvsim::builtinXml() with the bytes of INPUT.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "// generated from ${INPUT}; do not edit\n#include <string>\nnamespace Dadad::Gvsim {\nnamespace {\nconst unsigned char kXml[] = {${bytes}};\n}\nconst std::string& builtinXml()\n{\n    static const std::string xml(reinterpret_cast<const char*>(kXml), sizeof(kXml));\n    return xml;\n}\n}  // namespace Dadad::Gvsim\n")
