// The CSV reader: what it accepts, and the first bad line of what it refuses.
#include "logbook/catch_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "logbook/catch_export.h"
#include "tests/logbook/logbook_support.h"
#include "tests/support/temp_dir.h"

namespace creel::logbook {
namespace {

using creel::testing::ReadText;
using creel::testing::TempDir;
using creel::testing::WriteText;

constexpr std::string_view kHeader = "number,name,date,weight\r\n";

TEST(ParseCatchCsv, AcceptsTheExportWithOrWithoutBomAndGuards) {
  const std::vector<NewCatch> expected = {
      {"鲫鱼", "2024/1/1", "1.5"}, {"=x", "", "-0"}, {"a,\"b\"", "d", ""}};
  // All three spellings must give the same catches. The second has bare line feeds, no guards and
  // no final line break; the third quotes plain fields and ends in empty lines. Its number column
  // holds 9, nothing and x, which shows that the column is not checked or returned.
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
  // Counted from 1 with the header included; for a quoted field that spans lines, it is the line
  // where the row starts.
  std::size_t line;
  ImportProblem problem;
};

// Spreadsheets where "," is the decimal mark write ";" or tabs between values: the header's
// separator is the file's, and within its fields "," is text like any other.
TEST(ParseCatchCsv, TakesSemicolonAndTabSeparatedFilesByTheirHeader) {
  const std::vector<NewCatch> expected = {{"鲫鱼", "2024/1/1", "1,5", "风大, 水浑"},
                                          {"a;b", "", "0,25", ""}};
  const std::vector<std::string> texts = {
      "\xEF\xBB\xBFnumber;name;date;weight;note\r\n1;鲫鱼;2024/1/1;1,5;风大, 水浑\r\n"
      "2;\"a;b\";;0,25;\r\n",
      "number\tname\tdate\tweight\tnote\n1\t鲫鱼\t2024/1/1\t1,5\t风大, "
      "水浑\n2\t\"a;b\"\t\t0,25\t\n",
      "\"number\";\"name\";\"date\";\"weight\";\"note\"\r\n"
      "\"1\";\"鲫鱼\";\"2024/1/1\";\"1,5\";\"风大, 水浑\"\r\n2;\"a;b\";;0,25;\r\n",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(ParseImportText(text).rows.ToCatches(), expected) << text;
  }
  // One separator per file: unquoted, a ";" in a name separates; a row or a header that
  // switches separators is refused at its line.
  const std::vector<BadCase> bad = {
      {"number;name;date;weight;note\n1;a;b;;0,25;\n", 2, ImportProblem::kColumnCount},
      {"number;name;date;weight\n1;a;;\n2,b,,\n", 3, ImportProblem::kColumnCount},
      {"number,name,date,weight\n1,a,,\n2;b;;\n", 3, ImportProblem::kColumnCount},
      {"number;name,date;weight\n1;a;;\n", 1, ImportProblem::kHeader},
  };
  for (const BadCase& c : bad) {
    try {
      (void)ParseImportText(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ImportError& error) {
      EXPECT_EQ(error.Line(), c.line) << c.text << " -> " << error.what();
      EXPECT_EQ(error.Problem(), c.problem) << c.text << " -> " << error.what();
    }
  }
}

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
  // Turns the outcome into a value to compare: the reason for refusing the whole file, or kNone
  // when reading succeeds.
  const auto whole = [](const std::string& path, std::uintmax_t limit) {
    try {
      (void)ReadCatchCsv(path, limit);
    } catch (const ImportError& error) {
      return error.WholeFile();
    }
    return ImportError::Whole::kNone;
  };
  // The same file was just read successfully, so only the limit can cause this refusal; its header
  // alone is 25 bytes.
  EXPECT_EQ(whole(file, 10), ImportError::Whole::kTooLarge);
  EXPECT_EQ(whole(dir.File("missing.csv"), kMaxImportBytes), ImportError::Whole::kUnreadable);
  EXPECT_EQ(whole(dir.Path().string(), kMaxImportBytes), ImportError::Whole::kNotRegular);
  const std::string fifo = dir.File("pipe.csv");
  // Nothing ever opens this pipe for writing, so a plain blocking open for reading would hang the
  // test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(whole(fifo, kMaxImportBytes),
            ImportError::Whole::kNotRegular);  // without waiting on it
}

// What an import may now take that it refused: a blank name (the log can hold one), and a note
// column at the end; files without it import as before.
TEST(ParseImportText, TakesABlankNameAndAnOptionalNoteColumn) {
  EXPECT_EQ(ParseCatchCsv(std::string(kHeader) + "1,,2024/1/1,\r\n2,',d,w\r\n3,\"\",,\r\n"),
            (std::vector<NewCatch>{{"", "2024/1/1", ""}, {"", "d", "w"}, {"", "", ""}}));
  const std::string noted =
      "\xEF\xBB\xBFnumber,name,date,weight,note\r\n1,鲫鱼,2024/1/1,1.5,\"风大, 水浑\"\r\n"
      "2,鲤鱼,,,\r\n3,草鱼,,,'=1\r\n";
  const ImportFile file = ParseImportText(noted);
  EXPECT_EQ(file.rows.ToCatches(), (std::vector<NewCatch>{{"鲫鱼", "2024/1/1", "1.5", "风大, 水浑"},
                                                          {"鲤鱼", "", "", ""},
                                                          {"草鱼", "", "", "=1"}}));
  EXPECT_EQ(file.rows.Notes(), 2U);
  EXPECT_EQ(file.cut, 0U);
  const std::vector<BadCase> bad = {
      {"number,name,date,weight,note\n1,a,,\n", 2, ImportProblem::kColumnCount},
      {"number,name,date,weight,note\n1,a,,,,\n", 2, ImportProblem::kColumnCount},
      {"number,name,date,weight\n1,a,,,\n", 2, ImportProblem::kColumnCount},
      {"number,name,date,weight,notes\n1,a,,,\n", 1, ImportProblem::kHeader},
  };
  for (const BadCase& c : bad) {
    try {
      (void)ParseImportText(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ImportError& error) {
      EXPECT_EQ(error.Line(), c.line) << c.text;
      EXPECT_EQ(error.Problem(), c.problem) << c.text;
    }
  }
}

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// A name, date or weight over 200 characters is cut as the list cuts it (200 characters and
// "…"), a note over 1000 the same way, counted by row; a cut text comes back unchanged from
// its own export. The number column is not kept at all.
TEST(ParseImportText, CutsLongTextsAsTheListDoesAndCountsTheRows) {
  const std::string name = Repeat("鲫", 300);
  const std::string weight = Repeat("9", 250);
  const std::string note = Repeat("n", 1500);
  const std::string csv = "number,name,date,weight,note\n" + Repeat("1", 5000) + ",\"" + name +
                          "\",d," + weight + ",\n2,ok," + Repeat("日", 200) + ",1,\"" + note +
                          "\"\n3,'" + Repeat("x", 200) + ",,,\n";
  const ImportFile file = ParseImportText(csv);
  const std::vector<NewCatch> rows = file.rows.ToCatches();
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0].name, Repeat("鲫", 200) + "…");
  EXPECT_EQ(rows[0].weight, Repeat("9", 200) + "…");
  EXPECT_EQ(rows[1].date, Repeat("日", 200)) << "200 characters are not cut";
  EXPECT_EQ(rows[1].note, Repeat("n", 1000) + "…");
  EXPECT_EQ(rows[2].name, Repeat("x", 200)) << "the formula guard is not a character of the name";
  EXPECT_EQ(file.cut, 2U);
  std::vector<Catch> stored;
  for (const NewCatch& row : rows)
    stored.push_back(
        {static_cast<std::int32_t>(stored.size() + 1), row.name, row.date, row.weight, row.note});
  const ImportFile again = ParseImportText(ToCsv(stored));
  EXPECT_EQ(again.rows.ToCatches(), rows);
  EXPECT_EQ(again.cut, 2U) << "still counted: 201 characters";
}

// The file is read a block at a time: lines across the blocks' edges, a line longer than a
// block, and a fault past the first block read as the whole text reads.
TEST(ReadImportFile, ReadsAFileLargerThanItsBlocksAsTheWholeText) {
  TempDir dir;
  std::string csv = "\xEF\xBB\xBFnumber,name,date,weight,note\r\n";
  for (int i = 0; i < 60000; ++i) {
    csv += std::to_string(i) + ",\"鲫鱼, " + std::to_string(i) + "\",2024/5/" +
           std::to_string(i % 28 + 1) + "," + std::to_string(i % 50) + ".5," +
           (i % 7 == 0 ? "有风" : "") + "\r\n";
    if (i == 30000) csv += "x," + Repeat("长", 1 << 20) + ",d,w,n\r\n";  // 3 MiB in one line
  }
  const std::string file = dir.File("big.csv");
  WriteText(file, csv);
  std::vector<double> seen;
  const ImportFile read = ReadImportFile(file, [&](double f) { seen.push_back(f); });
  const ImportFile whole = ParseImportText(csv);
  EXPECT_EQ(read.rows.Count(), 60001U);
  EXPECT_EQ(read.rows.ToCatches(), whole.rows.ToCatches());
  EXPECT_EQ(read.cut, 1U);
  ASSERT_GE(seen.size(), 5U);
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);

  WriteText(file, csv + "9,\"unclosed,,,\r\n");
  try {
    (void)ReadImportFile(file);
    ADD_FAILURE() << "accepted";
  } catch (const ImportError& error) {
    EXPECT_EQ(error.Line(), 60003U);
    EXPECT_EQ(error.Problem(), ImportProblem::kLineBreak);
  }
  // A progress that throws stops the read.
  EXPECT_THROW((void)ReadImportFile(file, [](double) { throw std::runtime_error("stop"); }),
               std::runtime_error);
}

ImportRows RowsOf(const std::vector<NewCatch>& catches) {
  ImportRows rows;
  for (const NewCatch& c : catches) rows.Add({c.name, c.date, c.weight, c.note});
  return rows;
}

// The append writes the file the store itself would write for the same catches, byte for byte
// (the counter changed in place, the new sections after the old text), and the size it foretold
// is the file's size.
TEST(AppendImport, WritesWhatTheStoreWritesAndForetellsTheSize) {
  const std::vector<NewCatch> catches = {
      {"翘嘴", "2023/1/1", "2", ""}, {"", "", "", "有风"}, {"-x", "d", " w", "n=1"}};
  const std::vector<std::string> logs = {
      "",  // no file at all
      "\n",
      testing::LogText(5),
      "[record1]\nName=a\nDate=b\nWeight=c\n",  // no counter yet
      "[record1]\nName=a\n[rawdata]\ncount=1\n; a comment\n\n[other]\nk=v\n",
      "[rawdata]\ncount = 0041\n[record41]\nName=a\n",
  };
  TempDir dir;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    SCOPED_TRACE(logs[i]);
    const std::string ours = dir.File("ours" + std::to_string(i) + ".ini");
    const std::string store = dir.File("store" + std::to_string(i) + ".ini");
    if (i != 0) {
      WriteText(ours, logs[i]);
      WriteText(store, logs[i]);
    }
    const ImportRows rows = RowsOf(catches);
    const std::uintmax_t foretold = LogBytesAfterImport(ours, rows);
    const std::int32_t first = AppendImport(ours, rows);
    EXPECT_EQ(first, AppendCatches(store, catches));
    EXPECT_EQ(ReadText(ours), ReadText(store));
    EXPECT_EQ(std::filesystem::file_size(ours), foretold);
    const CatchLog log = ReadCatchLog(ours);
    ASSERT_GE(log.size(), 3U);
    EXPECT_EQ(log.back(), (Catch{first + 2, "-x", "d", "w", "n=1"}));
    EXPECT_EQ(NextRecordNumber(ours), first + 3);
  }
}

// Texts the store itself would rewrite (line ends of CR LF, a counter twice, a counter section
// without the key, a header with white space around it) go through the store: every catch is
// there and the counter follows.
TEST(AppendImport, AHandEditedLogStillTakesTheRows) {
  const std::vector<std::string> logs = {
      "[rawdata]\r\ncount=2\r\n[record2]\r\nName=a\r\n",
      "[rawdata]\ncount=2\n[rawdata]\ncount=3\n[record3]\nName=a\n",
      "[rawdata]\nother=1\n[record3]\nName=a\n",
      " [rawdata] \ncount=3\n[record3]\nName=a\n",
      "[record3]\nName=a",  // no line end at the end
  };
  TempDir dir;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    SCOPED_TRACE(logs[i]);
    const std::string file = dir.File("log" + std::to_string(i) + ".ini");
    WriteText(file, logs[i]);
    const std::int64_t next = NextRecordNumber(file);
    EXPECT_EQ(AppendImport(file, RowsOf({{"b", "", "", "n"}, {"c", "", "", ""}})), next);
    const CatchLog log = ReadCatchLog(file);
    ASSERT_GE(log.size(), 3U);
    EXPECT_EQ(log[log.size() - 2], (Catch{static_cast<std::int32_t>(next), "b", "", "", "n"}));
    EXPECT_EQ(log.back(), (Catch{static_cast<std::int32_t>(next + 1), "c", "", "", ""}));
    EXPECT_EQ(NextRecordNumber(file), next + 2);
  }
}

// A progress that throws, and a text with a line break, leave the log as it was.
TEST(AppendImport, AStoppedOrRefusedAppendWritesNothing) {
  TempDir dir;
  const std::string file = dir.File("FishRecord.ini");
  WriteText(file, testing::LogText(3));
  std::vector<NewCatch> many(200000, NewCatch{"鲫鱼", "2024/1/1", "1", ""});
  EXPECT_THROW(AppendImport(file, RowsOf(many), [](double) { throw std::runtime_error("stop"); }),
               std::runtime_error);
  EXPECT_EQ(ReadText(file), testing::LogText(3));
  EXPECT_THROW(AppendImport(file, RowsOf({{"a\nb", "", "", ""}})), std::invalid_argument);
  EXPECT_EQ(ReadText(file), testing::LogText(3));
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// Another store of this process saves while the import is prepared (the lock between processes
// does not hold it back): the import gives way, and that save stays.
TEST(AppendImport, GivesWayToASaveMadeMeanwhileInThisProcess) {
  TempDir dir;
  const std::string file = dir.File("FishRecord.ini");
  WriteText(file, testing::LogText(3));
  bool saved = false;
  try {
    (void)AppendImport(file, RowsOf(std::vector<NewCatch>(100000, {"鲫鱼", "", "", ""})),
                       [&](double) {
                         if (saved) return;
                         saved = true;
                         (void)AppendCatches(file, {{"saved meanwhile", "", "", ""}});
                       });
    ADD_FAILURE() << "the import wrote over the other save";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::device_or_resource_busy);
  }
  const CatchLog log = ReadCatchLog(file);
  ASSERT_EQ(log.size(), 4U);
  EXPECT_EQ(log.back().name, "saved meanwhile");
}

// A legal import that would make the log larger than the store reads back is refused before it
// is asked for and again at the save, and the log stays readable; one that just fits is taken.
TEST(AppendImport, ALogThatWouldOutgrowTheStoresReadLimitIsRefused) {
  TempDir dir;
  const std::string file = dir.File("FishRecord.ini");
  // A log a little under the limit: one record and a long comment line.
  constexpr std::uintmax_t kLimit = 256ULL << 20;
  const std::string head = "[rawdata]\ncount=1\n[record1]\nName=a\nDate=b\nWeight=c\n";
  const std::string log = head + "; " + std::string(kLimit - head.size() - 4096 - 3, 'x') + "\n";
  WriteText(file, log);
  ImportRows fits;
  fits.Add({std::string(4096 - 64, 'n'), "", "", ""});
  ImportRows over;
  over.Add({std::string(4096 - 64, 'n'), "", "", ""});
  over.Add({std::string(100, 'n'), "", "", ""});
  try {
    CheckLogRoom(file, over);
    ADD_FAILURE() << "taken";
  } catch (const ImportError& error) {
    EXPECT_EQ(error.WholeFile(), ImportError::Whole::kLogTooLarge);
  }
  EXPECT_THROW(AppendImport(file, over), ImportError);
  EXPECT_EQ(std::filesystem::file_size(file), log.size());
  EXPECT_NO_THROW(CheckLogRoom(file, fits));
  EXPECT_EQ(AppendImport(file, fits), 2);
  EXPECT_LE(std::filesystem::file_size(file), kLimit);
  EXPECT_EQ(ReadCatchLog(file).size(), 2U);
}

}  // namespace
}  // namespace creel::logbook
