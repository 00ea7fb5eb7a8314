#include "actions/SameNameQuery.h"

#include <gtest/gtest.h>

#include <set>

#include "index/QueryFilter.h"
#include "index/TinyIndex.h"

namespace {

// The names the query finds in the index.
std::multiset<std::string> found(const TinyIndex& tiny, const std::string& query) {
  std::multiset<std::string> out;
  for (const auto& hit : tiny.ix->search(QueryFilter::parse(query), 1000))
    out.emplace(tiny.ix->rawName(hit.idx));
  return out;
}

}  // namespace

TEST(SameNameQuery, PlainNamesStayQuotedAndSyntaxBecomesAnAnchoredExpression) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b.txt", "\"a b.txt\""},
      {"$(rm -rf ~).sh", "\"$(rm -rf ~).sh\""},
      {"notes:todo.txt", "\"notes:todo.txt\""},
      {"a|b.txt", "/^a\\|b\\.txt$/"},
      {"say \"hi\".txt", "/^say\\x{20}\\x{22}hi\\x{22}\\.txt$/"},
      {"!x", "/^!x$/"},
      {"line\nfeed", "/^line\\x{0A}feed$/"},
      {"\xff.txt", "/^\uFFFD\\.txt$/"},
  };
  for (const auto& [name, query] : cases) EXPECT_EQ(SameName::query(name), query) << name;
}

TEST(SameNameQuery, TheQueryFindsTheName) {
  const std::string longName = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "word ";
    return s + "a|b.txt";  // 207 bytes, 41 blanks: the full escape would pass the parser's limit
  }();
  // Names the parser would read as syntax: found exactly, and nothing else.
  const std::vector<std::string> syntax = {
      "a|b.txt", "|lead", "trail|", "say \"hi\".txt", "\"", "!important", "ext:txt", "TAG:red", "size:>1mb", "*.txt", "what?.md", "line\nfeed", "tab\there\r", "(a)[b]{c}^$.+\\ \"x\"|y"};
  // Names the parser reads as themselves: found (as a quoted word finds, with its longer twins).
  const std::vector<std::string> plain = {"a b.txt", "-rf", "`id`", "a;b", "$(touch x)", "it's", "notes:todo",
                                          "ёлка.png"};
  const std::vector<std::string> near = {"a", "b.txt", "xa|b.txt", "a|b.txt.bak", "important", "txt", "red",
                                         "lead", "trail", "hi", "feed", "what", "a b", "say"};
  TinyIndex tiny;
  for (const auto* list : {&syntax, &plain, &near})
    for (const auto& n : *list) tiny.add(n);
  tiny.add(longName);
  tiny.add("\xff\xfe bad.txt");

  for (const auto& name : syntax)
    EXPECT_EQ(found(tiny, SameName::query(name)), std::multiset<std::string>{name}) << SameName::query(name);
  for (const auto& name : plain) {
    EXPECT_EQ(SameName::query(name), "\"" + name + "\"");
    EXPECT_TRUE(found(tiny, SameName::query(name)).contains(name)) << name;
  }
  // Expressions see broken bytes as U+FFFD, and the field cannot hold them otherwise.
  EXPECT_TRUE(found(tiny, SameName::query("\xff\xfe bad.txt")).contains("\xff\xfe bad.txt"));
  const std::string longQuery = SameName::query(longName);
  EXPECT_EQ(QueryFilter::parse(longQuery).regexes.size(), 1u) << longQuery;
  EXPECT_EQ(found(tiny, longQuery), std::multiset<std::string>{longName});
}
