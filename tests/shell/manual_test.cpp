// The manual page against the verb table: an entry for every verb and none
// for a verb the program lacks, and the list of the commands that only read
// being exactly those the table says only read.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "cli/cli.h"

namespace {

std::string manual_page() {
  std::ifstream in(MANUAL_PAGE_PATH);
  EXPECT_TRUE(in.good()) << MANUAL_PAGE_PATH;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// roff's "\-" as the "-" it prints.
std::string unescaped(std::string s) {
  for (std::size_t at; (at = s.find("\\-")) != std::string::npos;) s.erase(at, 1);
  return s;
}

// The part of the page from the line `from` to the next section head.
std::string section(const std::string& page, const std::string& from) {
  const std::size_t start = page.find("\n" + from + "\n");
  EXPECT_NE(start, std::string::npos) << from;
  if (start == std::string::npos) return "";
  const std::size_t end = page.find("\n.SH ", start + 1);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(Manual, HasAnEntryForEveryVerbAndForNoOther) {
  const std::string commands = section(manual_page(), ".SH COMMANDS");
  std::set<std::string> entries, table;
  // An entry is the tag after .TP: `.B check` or `.BI "export " FILE ...`.
  for (std::size_t at = 0; (at = commands.find("\n.TP\n.B", at)) != std::string::npos; ++at) {
    std::size_t word = commands.find(' ', at + 5) + 1;
    if (commands[word] == '"') ++word;
    entries.insert(commands.substr(word, commands.find_first_of(" \"\n", word) - word));
  }
  for (const cli::Verb& v : cli::verbs()) table.insert(v.name);
  EXPECT_EQ(entries, table);
}

TEST(Manual, ListsTheCommandsThatOnlyReadAsTheVerbTableHasThem) {
  // `.RB ( export ", " check ", " ... ", " "import \-\-dry\-run" )`
  const std::string page = manual_page();
  const std::string lead = "\nA command that only reads\n.RB ( ";
  const std::size_t start = page.find(lead);
  ASSERT_NE(start, std::string::npos);
  const std::size_t from = start + lead.size();
  const std::string list = page.substr(from, page.find(" )\n", from) - from);
  std::set<std::string> listed, table;
  for (std::size_t at = 0;;) {
    const std::size_t comma = list.find(" \", \" ", at);
    std::string item = list.substr(at, comma == std::string::npos ? comma : comma - at);
    if (item.size() > 1 && item.front() == '"') item = item.substr(1, item.size() - 2);
    listed.insert(unescaped(item));
    if (comma == std::string::npos) break;
    at = comma + 6;
  }
  for (const cli::Verb& v : cli::verbs()) {
    if (v.files == cli::Files::kReads) table.insert(v.name);
    if (v.reads_only_with != nullptr) table.insert(std::string(v.name) + " " + v.reads_only_with);
  }
  EXPECT_EQ(listed, table) << list;
}

}  // namespace
