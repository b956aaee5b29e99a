#include <gtest/gtest.h>

#include "tests/tools/pdf_check.h"
#include "tools/lib/pdf_tool.h"

namespace {

TEST(Pdf, OnePageDocumentWithValidCrossReferences) {
  std::string error;
  const auto pdf = tools::MakePdf("Ratgeber für Vereinsbuchführung",
                                  {"Zeile (mit Klammern) und \\ Rückstrich", "€ 12,50"}, &error);
  ASSERT_TRUE(pdf.has_value()) << error;
  EXPECT_EQ(tools_test::CheckPdf(*pdf), "");
  EXPECT_TRUE(pdf->starts_with("%PDF-1.4\n"));
  EXPECT_NE(pdf->find("/Count 1"), std::string::npos);
  // Title as UTF-16 in the document information ("ü" is 00FC).
  EXPECT_NE(pdf->find("/Title <FEFF0052006100740067006500620065007200200066"), std::string::npos);
  EXPECT_NE(pdf->find("00FC"), std::string::npos);
  // Page text in the Windows encoding of the standard fonts, escaped.
  EXPECT_NE(pdf->find("(Zeile \\(mit Klammern\\) und \\\\ R\\374ckstrich)"), std::string::npos);
  EXPECT_NE(pdf->find("(\\200 12,50)"), std::string::npos);
  // The same input gives the same bytes.
  EXPECT_EQ(tools::MakePdf("Ratgeber für Vereinsbuchführung",
                           {"Zeile (mit Klammern) und \\ Rückstrich", "€ 12,50"}, &error),
            pdf);
}

TEST(Pdf, RefusesTextsOutsideTheCodePage) {
  std::string error;
  EXPECT_FALSE(tools::MakePdf("Ω", {}, &error).has_value());
  EXPECT_NE(error.find("title"), std::string::npos);
  EXPECT_FALSE(tools::MakePdf("ok", {"fine", "→"}, &error).has_value());
  EXPECT_NE(error.find("line 2"), std::string::npos);
}

TEST(Pdf, CheckerNoticesBrokenOffsets) {
  std::string error;
  std::string pdf = *tools::MakePdf("x", {}, &error);
  pdf.insert(pdf.find("2 0 obj"), " ");  // shifts every later object
  EXPECT_NE(tools_test::CheckPdf(pdf), "");
}

}  // namespace
