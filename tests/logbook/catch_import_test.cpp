// The CSV reader: what it accepts, and the first bad line of what it refuses.
#include "logbook/catch_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "logbook/catch_export.h"
#include "tests/logbook/logbook_support.h"
#include "tests/support/temp_dir.h"

namespace creel::logbook {
namespace {

using creel::testing::TempDir;
using creel::testing::WriteText;

constexpr std::string_view kHeader = "number,name,date,weight\r\n";

TEST(ParseCatchCsv, AcceptsTheExportWithOrWithoutBomAndGuards) {
  const std::vector<NewCatch> expected = {
      {"鲫鱼", "2024/1/1", "1.5"}, {"=x", "", "-0"}, {"a,\"b\"", "d", ""}};
  const std::vector<std::string> texts = {
      "\xEF\xBB\xBFnumber,name,date,weight\r\n1,鲫鱼,2024/1/"
      "1,1.5\r\n2,'=x,,'-0\r\n3,\"a,\"\"b\"\"\",d,\r\n",
      "number,name,date,weight\n1,鲫鱼,2024/1/1,1.5\n2,=x,,-0\n3,\"a,\"\"b\"\"\",d,",
      "number,name,date,weight\r\n9,\"鲫鱼\",\"2024/1/"
      "1\",\"1.5\"\r\n,\"'=x\",\"\",-0\r\nx,\"a,\"\"b\"\"\",d,\"\"\r\n\r\n\n",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(ParseCatchCsv(text), expected) << text;
  }
}

struct BadCase {
  std::string text;
  std::size_t line;
  ImportProblem problem;
};

TEST(ParseCatchCsv, RefusesWithTheFirstBadLine) {
  const std::string h(kHeader);
  const std::vector<BadCase> cases = {
      {"", 1, ImportProblem::kHeader},
      {"name,date,weight\r\n1,a,,\r\n", 1, ImportProblem::kHeader},
      {"Number,Name,Date,Weight\r\n1,a,,\r\n", 1, ImportProblem::kHeader},
      {h, 2, ImportProblem::kNoRows},
      {h + "\r\n", 2, ImportProblem::kNoRows},
      {h + "1,a,,\r\n2,b,\r\n", 3, ImportProblem::kColumnCount},
      {h + "1,a,,\r\n2,b,,,\r\n", 3, ImportProblem::kColumnCount},
      {h + "1,a,,\r\n\r\n3,c,,\r\n", 3, ImportProblem::kColumnCount},  // an empty line between rows
      {h + "1,\"a\nb\",,\r\n", 2, ImportProblem::kLineBreak},
      {h + "1,a,\"x\r\n\",\r\n", 2, ImportProblem::kLineBreak},
      {h + "1,a\rb,,\r\n", 2, ImportProblem::kLineBreak},
      {h + "1,\"a,,\r\n", 2, ImportProblem::kLineBreak},
      {h + "1,\"a,,", 2, ImportProblem::kQuote},
      {h + "1,\"a\"x,,\r\n", 2, ImportProblem::kQuote},
      {h + "1,a\"b,,\r\n", 2, ImportProblem::kQuote},
      {h + "1,a,,\r\n2,b\xFF,,\r\n", 3, ImportProblem::kEncoding},
      {h + "1,a,,\r\n2,b,,\r\n3,c" + std::string(1, '\0') + ",,\r\n", 4, ImportProblem::kEncoding},
      // The earlier fault is the one reported.
      {h + "1,a,\r\n2,b\xFF,,\r\n", 2, ImportProblem::kColumnCount},
      {h + "1,\xC0\xAF,,\r\n2,,\r\n", 2, ImportProblem::kEncoding},
  };
  for (const BadCase& bad : cases) {
    try {
      (void)ParseCatchCsv(bad.text);
      ADD_FAILURE() << "accepted: " << bad.text;
    } catch (const ImportError& error) {
      EXPECT_EQ(error.Line(), bad.line) << bad.text << " -> " << error.what();
      EXPECT_EQ(error.Problem(), bad.problem) << bad.text << " -> " << error.what();
    }
  }
}

TEST(ReadCatchCsv, RefusesWhatIsNotASmallRegularFile) {
  TempDir dir;
  const std::string file = dir.File("in.csv");
  WriteText(file, std::string(kHeader) + "1,鲫鱼,2024/1/1,1.5\r\n");
  EXPECT_EQ(ReadCatchCsv(file), (std::vector<NewCatch>{{"鲫鱼", "2024/1/1", "1.5"}}));
  const auto whole = [](const std::string& path, std::uintmax_t limit) {
    try {
      (void)ReadCatchCsv(path, limit);
    } catch (const ImportError& error) {
      return error.WholeFile();
    }
    return ImportError::Whole::kNone;
  };
  EXPECT_EQ(whole(file, 10), ImportError::Whole::kTooLarge);
  EXPECT_EQ(whole(dir.File("missing.csv"), kMaxImportBytes), ImportError::Whole::kUnreadable);
  EXPECT_EQ(whole(dir.Path().string(), kMaxImportBytes), ImportError::Whole::kNotRegular);
  const std::string fifo = dir.File("pipe.csv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(whole(fifo, kMaxImportBytes),
            ImportError::Whole::kNotRegular);  // without waiting on it
}

}  // namespace
}  // namespace creel::logbook
