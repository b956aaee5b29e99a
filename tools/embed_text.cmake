# Writes OUT: a C++ source defining tools::GermanCatalogSource() with the bytes of IN.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
file(WRITE ${OUT}.tmp
  "#include \"tools/lib/catalog_tool.h\"\n"
  "namespace tools {\n"
  "namespace {\n"
  "const unsigned char kSource[] = {${bytes}0};\n"
  "}  // namespace\n"
  "std::string_view GermanCatalogSource() { return {reinterpret_cast<const char*>(kSource), ${size}}; }\n"
  "}  // namespace tools\n")
file(RENAME ${OUT}.tmp ${OUT})
