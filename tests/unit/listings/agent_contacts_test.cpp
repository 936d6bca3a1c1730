// The agent-contact directory over the sample table and over small tables that show the reading rules.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/agent_contacts_index.hpp"
#include "commands/csv_reader.hpp"
#include "log_capture.hpp"
#include "support/record.hpp"

using namespace tressival;
using namespace tressival::commands;
using testing_support::LogCapture;

namespace {

// Binary mode keeps the table's line breaks as they are on disk. A file that does not open gives
// an empty string, not an error here, so a wrong source directory shows up as failed key counts in
// the tests below.
std::string sample_table() {
  std::ifstream in(std::string(TRESSIVAL_SOURCE_DIR) + "/data/listing-agents.sample.csv", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Adjacent literals join into one header line, so normalized_brokerage is a single column name
// although it is split over two of them. The line has ten columns and ends in CR LF, so a test can
// append its records directly.
constexpr const char* kHeader =
    "license_number,first_name,last_name,brokerage_name,brokerage_domain,normalized_name,normalized_"
    "brokerage,"
    "email,email_source,email_tier\r\n";

// Name comes first, then brokerage, both in the normalized form the table holds. Only the status
// is kept, as a string of its own, so a check can use it after the answer is gone.
std::string lookup_status(const AgentContactsIndex& index, const char* name, const char* brokerage) {
  return index.resolve(LookupQuery{name, brokerage}).status;
}

}  // namespace

TEST(AgentContacts, LookupsOverTheSampleTable) {
  // The capture has to stand before the build, because the "index built" line checked at the end
  // is logged while the index is being built.
  LogCapture log;
  auto index = AgentContactsIndex::build(sample_table());
  struct Case {
    const char* what;
    const char* name;
    const char* brokerage;
    const char* status;
    // Left empty by the collision and no_match cases, where the loop checks that there is no
    // contact and does not read this field.
    const char* email = "";
  };
  // Keys match exactly, on name and brokerage together. "Dana Whitfield" and "dana whitfield "
  // both miss the record that "dana whitfield" finds, so a caller has to normalize before asking.
  // An empty part is an ordinary miss, not a wildcard.
  std::vector<Case> cases = {
      {"single record", "dana whitfield", "saguaro realty group, llc", "matched",
       "dana.whitfield@saguaro-realty.example"},
      {"quoted brokerage with quotes", "elena castañeda", "desert \"sun\" homes", "matched",
       "elena.c@mail.example"},
      {"empty domain passes through", "tom brandvold", "mesa verde properties", "matched",
       "tbrandvold@mail.example"},
      {"same agent, other brokerage is its own key", "amara okafor", "chandler crossing realty", "matched",
       "amara.okafor@mail.example"},
      {"two records share the key", "priya ramanathan", "camelback home partners", "collision"},
      {"three records share the key", "jordan lee", "sonoran keys realty", "collision"},
      {"letter case differs", "Dana Whitfield", "saguaro realty group, llc", "no_match"},
      {"trailing space", "dana whitfield ", "saguaro realty group, llc", "no_match"},
      {"empty name", "", "saguaro realty group, llc", "no_match"},
      {"empty brokerage", "dana whitfield", "", "no_match"},
      {"unknown agent", "nobody here", "saguaro realty group, llc", "no_match"},
  };
  for (const auto& c : cases) {
    auto r = index.resolve(LookupQuery{c.name, c.brokerage});
    EXPECT_EQ(r.status, c.status) << c.what;
    if (std::string(c.status) == "matched") {
      // ASSERT, because the next line reads through the optional and must not run when it is
      // empty.
      ASSERT_TRUE(r.contact.has_value()) << c.what;
      EXPECT_EQ(r.contact->email, c.email) << c.what;
    } else {
      // A collision and a miss both come without a contact, so only the status tells them apart.
      EXPECT_FALSE(r.contact.has_value()) << c.what;
    }
  }
  auto stats = index.stats();
  // Keys are counted, not records: the 15 single-match keys and 2 collision keys of the log line
  // below make 17. However many records share a key, it adds one.
  EXPECT_EQ(stats.total_keys, 17u);
  EXPECT_EQ(stats.collision_keys, 2u);
  EXPECT_NE(
      log.text().find("info [listing-agent-contacts] index built: 15 single-match keys, 2 collision keys"),
      std::string::npos)
      << log.text();
  // The sample itself has to read without a single skipped record, otherwise the counts above
  // would describe only a part of it.
  EXPECT_EQ(log.text().find("CSV parse error"), std::string::npos) << log.text();
}

TEST(AgentContacts, AnswerEncodesContactFieldsInOrder) {
  auto index = AgentContactsIndex::build(sample_table());
  // The encoded text is compared as a whole, so a renamed, added or reordered field fails. The two
  // normalized columns serve as the key and do not appear in the answer.
  auto matched = records::encode(index.resolve({"wen zhao", "saguaro realty group, llc"}));
  EXPECT_EQ(
      matched.dump(),
      R"({"status":"matched","contact":{"license_number":"SA702233","first_name":"Wen","last_name":"Zhao",)"
      R"("brokerage_name":"Saguaro Realty Group, LLC","brokerage_domain":"saguaro-realty.example",)"
      R"("email":"wen.zhao@saguaro-realty.example","email_source":"brokerage_site",)"
      R"("email_tier":"brokerage_domain_match"}})");
  // Without a single match the contact member stays in the answer as null, so readers can rely on
  // both members being there.
  EXPECT_EQ(records::encode(index.resolve({"jordan lee", "sonoran keys realty"})).dump(),
            R"({"status":"collision","contact":null})");
  EXPECT_EQ(records::encode(index.stats()).dump(), R"({"total_keys":17,"collision_keys":2})");
}

TEST(AgentContacts, CollisionKeepsTheFirstRecordButNeverHandsItOut) {
  // Three records, not two, share the key "a b" with "br", each with its own email. The third
  // shows that a collided key does not go back to a match and is not counted a second time: one
  // key in total, one collision.
  std::string table = std::string(kHeader) + "L1,A,B,Br,d,a b,br,first@x.example,s,other_domain\r\n" +
                      "L2,A,B,Br,d,a b,br,second@x.example,s,other_domain\r\n" +
                      "L3,A,B,Br,d,a b,br,third@x.example,s,other_domain\r\n";
  LogCapture log;
  auto index = AgentContactsIndex::build(table);
  EXPECT_EQ(lookup_status(index, "a b", "br"), "collision");
  EXPECT_EQ(index.stats().total_keys, 1u);
  EXPECT_EQ(index.stats().collision_keys, 1u);
  EXPECT_NE(log.text().find("index built: 0 single-match keys, 1 collision keys"), std::string::npos);
}

TEST(AgentContacts, HeaderOnlyTableIsEmpty) {
  LogCapture log;
  // A header without records is a valid table: the build still logs its summary line, with zeros,
  // and lookups answer no_match.
  auto index = AgentContactsIndex::build(kHeader);
  EXPECT_EQ(lookup_status(index, "dana whitfield", "saguaro realty group, llc"), "no_match");
  EXPECT_EQ(index.stats().total_keys, 0u);
  EXPECT_EQ(index.stats().collision_keys, 0u);
  EXPECT_NE(log.text().find("index built: 0 single-match keys, 0 collision keys"), std::string::npos);
  // Text without even a header also gives an index with no keys.
  EXPECT_EQ(AgentContactsIndex::build("").stats().total_keys, 0u);
}

// One bad record costs one warning and itself only; the good records around it still load. A fault
// in the header, as in the missing column case, costs the whole table.
TEST(AgentContacts, BadRecordsAreLoggedAndSkipped) {
  struct Case {
    const char* what;
    std::string table;
    std::vector<const char*> found;  // keys that load
    // Number of parse warnings the whole table should log.
    std::size_t problems;
  };
  const std::string good = "L1,Ann,Ames,Br,d,ann ames,br,ann@x.example,s,other_domain\r\n";
  const std::string good2 = "L2,Bo,Bell,Br,d,bo bell,br,bo@x.example,s,other_domain\r\n";
  // The good records stand before and after the bad one where the reader has to recover. In the
  // last case email_tier is left out of the header, so nothing loads although the record has nine
  // fields to match its nine columns, and there is one warning for the table, not one per record.
  std::vector<Case> cases = {
      {"eleven fields under ten columns",
       kHeader + good + "L9,X,Y,Br,d,x y,br,x@x.example,s,t,extra\r\n" + good2,
       {"ann ames", "bo bell"},
       1},
      {"nine fields", kHeader + std::string("L9,X,Y,Br,d,x y,br,x@x.example,s\r\n") + good, {"ann ames"}, 1},
      {"text that is not UTF-8",
       kHeader + std::string("L9,X\xFF,Y,Br,d,x y,br,x@x.example,s,t\r\n") + good,
       {"ann ames"},
       1},
      {"stray quote, reading goes on at the next line",
       kHeader + good + "L9,X\"q,Y,Br,d,x y,br,x@x.example,s,t\r\n" + good2,
       {"ann ames", "bo bell"},
       1},
      {"unterminated quote at the end", kHeader + good + "L9,\"X,Y,Br", {"ann ames"}, 1},
      {"missing column",
       "license_number,first_name,last_name,brokerage_name,brokerage_domain,normalized_name,normalized_"
       "brokerage,"
       "email,email_source\r\nL1,Ann,Ames,Br,d,ann ames,br,ann@x.example,s\r\n",
       {},
       1},
  };
  for (const auto& c : cases) {
    // A fresh capture for each table, so the warnings of one case are not counted in the next.
    LogCapture log;
    auto index = AgentContactsIndex::build(c.table);
    for (const char* name : c.found)
      EXPECT_EQ(lookup_status(index, name, "br"), "matched") << c.what << " " << name;
    // Finding the good names is not enough: an equal count also proves that the bad record left no
    // key such as "x y" behind.
    EXPECT_EQ(index.stats().total_keys, c.found.size()) << c.what;
    std::size_t warnings = 0;
    // Counts the matches in the log. Stepping one past each match start keeps find from returning
    // the same place forever.
    for (std::size_t at = 0; (at = log.text().find("warning [listing-agent-contacts] CSV parse error: ",
                                                   at)) != std::string::npos;
         ++at)
      ++warnings;
    EXPECT_EQ(warnings, c.problems) << c.what << "\n" << log.text();
  }
}

TEST(AgentContacts, ColumnsAreMatchedByHeaderName) {
  std::string table =
      "email,extra,normalized_brokerage,normalized_name,email_tier,email_source,brokerage_domain,brokerage_"
      "name,"
      "last_name,first_name,license_number\n"
      "ann@x.example,ignored,br,ann ames,other_domain,s,d,Br,Ames,Ann,L1\n";
  // The index is a temporary that ends with this statement, so the checks below need an answer
  // that does not point back into it.
  auto r = AgentContactsIndex::build(table).resolve({"ann ames", "br"});
  ASSERT_EQ(r.status, "matched");
  EXPECT_EQ(r.contact->license_number, "L1");
  EXPECT_EQ(r.contact->email, "ann@x.example");
  EXPECT_EQ(r.contact->first_name, "Ann");
}

TEST(CsvReader, Rfc4180Records) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::vector<std::string>> records;
  };
  // Spaces belong to the field, a quoted field may hold commas and line breaks, and ",," is three
  // empty fields while an empty line is no record at all. In the last case the byte-order mark
  // must not become part of the first column name, or a header lookup for h1 would miss.
  std::vector<Case> cases = {
      {"CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"LF alone, no final break", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"spaces are kept", " a , b \r\n", {{" a ", " b "}}},
      {"quoted comma, doubled quote", "\"x, y\",\"say \"\"hi\"\"\"\r\n", {{"x, y", "say \"hi\""}}},
      {"quoted line break", "\"two\r\nlines\",z\r\n", {{"two\r\nlines", "z"}}},
      {"empty fields", ",,\r\n", {{"", "", ""}}},
      {"empty lines are skipped", "a\r\n\r\nb\r\n", {{"a"}, {"b"}}},
      {"byte-order mark dropped", "\xEF\xBB\xBFh1,h2\r\n", {{"h1", "h2"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<std::string>> got;
    std::size_t problems = 0;
    // Records and problems arrive through separate callbacks. Each record is handed over as an
    // rvalue, so its fields can be moved out instead of copied.
    read_csv(
        c.text, [&](CsvRecord&& r) { got.push_back(std::move(r.fields)); },
        [&](CsvProblem&&) { ++problems; });
    EXPECT_EQ(got, c.records) << c.what;
    EXPECT_EQ(problems, 0u) << c.what;
  }
}

TEST(CsvReader, ProblemsNameTheirLine) {
  std::vector<std::size_t> lines;
  std::vector<std::vector<std::string>> got;
  read_csv(
      "a,b\r\nc\"d,e\r\nf,g\r\n", [&](CsvRecord&& r) { got.push_back(std::move(r.fields)); },
      [&](CsvProblem&& p) { lines.push_back(p.line); });
  // The braces make a list holding the one value 2; parentheses would make two zeros.
  EXPECT_EQ(lines, std::vector<std::size_t>{2});
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"a", "b"}, {"f", "g"}}));
}
