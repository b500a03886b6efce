// The delimited-text readers in chunks against the serial readers: random
// texts made of the pieces the readers act on (quotes, separators, CR LF
// pairs, runs of blanks and line breaks, characters of two to four bytes,
// lone surrogates), read with chunks so small that every place in the text
// is a chunk edge in some run.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "families/text/delimited_text.h"
#include "quorlane/TVQFord.h"

namespace quorlane {
namespace {

using delimited::Split;

// The rows exactly: every field's bytes, length first, so that no two
// different results print alike.
std::string exactly(const Value& rows) {
  const List* list = rows.ifList();
  if (list == nullptr) return "(not a list)";
  std::string out;
  for (const Value& row : *list) {
    out += '[';
    const List* fields = row.ifList();
    if (fields == nullptr) return "(a row that is not a list)";
    for (const Value& field : *fields) {
      auto text = field.ifString();
      if (!text) return "(a field that is not a string)";
      out += std::to_string(text->size()) + ':';
      out += *text;
      out += ' ';
    }
    out += "]\n";
  }
  return out;
}

// The pieces random texts are made of. Line breaks of every kind, blanks
// beyond ASCII, a quote alone and doubled, the separators under test, and
// lone surrogates (high then low, which joined in a field make one
// character).
const std::vector<std::string> kPieces = {
    "\"",     "\"\"",     ",",           ";",   "\t",     " ",      "  ",         "\r",           "\n",
    "\r\n",   "\r\n\r\n", "\n\n",        "\v",  "\f",     "\u0085", "\u2028",     "\u2029",       "\u00A0",
    "\u3000", "a",        "bc",          "xyz", "\u00E9", "\u20AC", "\U0001F600", "\xED\xA0\xBD", "\xED\xB8\x80",
    "|",      "\u00E9,",  "\"a,\"\"b\"",
};

// A random text of up to `pieces` pieces, made well-formed by the value
// model as any string is.
std::string randomText(std::mt19937& random, std::size_t pieces) {
  std::string text;
  std::size_t count = random() % (pieces + 1);
  for (std::size_t i = 0; i < count; ++i) text += kPieces[random() % kPieces.size()];
  return std::string(*Value::string(text).ifString());
}

// Separators: ASCII ones, a blank (the blanks after it are its own), the
// quote and a line feed (which never act as one), characters of two and
// three bytes, one a blank, and a lone surrogate.
const std::vector<char32_t> kSeparators = {U',', U';', U'\t', U' ', U'"', U'\n', U'|', 0xA0, 0x20AC, 0x2028, 0xD83D};

// Chunk sizes from one byte (an edge at every character) up, on one thread;
// every eighth text also on several threads, which finds the same rows but
// costs the start of threads (and is what ThreadSanitizer watches).
const std::vector<Split> kSplits = {{1, 1}, {2, 1}, {3, 1}, {5, 1}, {8, 1}, {13, 1}, {64, 1}};
const std::vector<Split> kThreadedSplits = {{1, 4}, {7, 3}};

std::vector<Split> splitsFor(int round) {
  std::vector<Split> splits = kSplits;
  if (round % 8 == 0) splits.insert(splits.end(), kThreadedSplits.begin(), kThreadedSplits.end());
  return splits;
}

TEST(DelimitedTextInChunks, CsvMatchesTheSerialReaderOnRandomTexts) {
  std::mt19937 random(20270104);
  for (int round = 0; round < 400; ++round) {
    const std::string text = randomText(random, round < 100 ? 8 : 40);
    for (char32_t separator : kSeparators) {
      const std::string serial = exactly(delimited::readCsvSerial(text, separator));
      for (const Split& split : splitsFor(round)) {
        ASSERT_EQ(exactly(delimited::readCsvInChunks(text, separator, split)), serial)
            << "separator U+" << std::hex << std::uint32_t(separator) << std::dec << ", chunks of " << split.chunkBytes
            << " on " << split.threads << " threads, text:\n"
            << text;
      }
    }
  }
}

TEST(DelimitedTextInChunks, TsvMatchesTheSerialReaderOnRandomTexts) {
  std::mt19937 random(4012027);
  for (int round = 0; round < 1000; ++round) {
    const std::string text = randomText(random, round < 300 ? 8 : 40);
    const std::string serial = exactly(delimited::readTsvSerial(text));
    for (const Split& split : splitsFor(round))
      ASSERT_EQ(exactly(delimited::readTsvInChunks(text, split)), serial)
          << "chunks of " << split.chunkBytes << " on " << split.threads << " threads, text:\n"
          << text;
  }
}

// Texts where one row, one quoted field or one run of line breaks spans many
// chunks, and where chunks hold no row start at all.
TEST(DelimitedTextInChunks, RowsAndRunsLongerThanAChunk) {
  const std::vector<std::string> texts = {
      std::string(100, 'a'),
      "\"" + std::string(100, ',') + "\"\nx",
      "\"" + std::string(50, '\n') + "",  // a quote left open to the end
      "a" + std::string(60, '\n') + "b" + std::string(60, '\r'),
      std::string(40, '\n'),
      "a,\"\"\"\"\"\"\"\"\"\"\n\"\"\"\",b\r\n\r\n\"c\r\nd\"",
      "x\t\t\t\r\r\n\n\u2029\u2029y\t",
  };
  for (const std::string& text : texts) {
    const std::string serialCsv = exactly(delimited::readCsvSerial(text, U','));
    const std::string serialTsv = exactly(delimited::readTsvSerial(text));
    for (const Split& split : splitsFor(0)) {
      EXPECT_EQ(exactly(delimited::readCsvInChunks(text, U',', split)), serialCsv) << text;
      EXPECT_EQ(exactly(delimited::readTsvInChunks(text, split)), serialTsv) << text;
    }
  }
}

// The operations themselves cut a text above the size where threads pay,
// with the machine's thread count; the rows are the serial reader's.
TEST(DelimitedTextInChunks, TheOperationsReadLargeTextsAsTheSerialReaderDoes) {
  std::mt19937 random(7);
  std::string text;
  while (text.size() < delimited::kParallelFromBytes + 4096) text += randomText(random, 40) + "\n";
  text = std::string(*Value::string(text).ifString());
  const Value value = Value::string(text);
  EXPECT_EQ(exactly(TVQFord::arrayFromCSV_commaIs(value, Value::string(","))),
            exactly(delimited::readCsvSerial(text, U',')));
  EXPECT_EQ(exactly(TVQFord::arrayFromTSV(value)), exactly(delimited::readTsvSerial(text)));
}

}  // namespace
}  // namespace quorlane
