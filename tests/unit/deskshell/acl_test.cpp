/*
 * Exercises the two building blocks of command permission: glob patterns and the resolution of
 * capabilities against plugin manifests. Patterns are compiled first, which can fail, and then
 * matched against a whole text. Authorities are built from a small manifest whose default set,
 * nested members and deny entry meet in one capability, and are then asked about single commands.
 */
#include "deskshell/acl.hpp"

#include <gtest/gtest.h>

namespace deskshell {
namespace {

TEST(Glob, Matching) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // A star matches any run of characters, including none and including slashes; a question mark
  // needs exactly one. In "*a*b" against "xxaxxbxb" the first b after the a is not the end of the
  // text, so the matcher must go on to the last one.
  const Case cases[] = {
      {"main", "main", true},           {"main", "main2", false},         {"main", "mai", false},
      {"main", "MAIN", false},          {"main*", "main-2", true},        {"*", "", true},
      {"*", "anything", true},          {"m?in", "main", true},           {"m?in", "min", false},
      {"http://*", "http://a/b", true}, {"http://*", "https://a", false}, {"*a*b", "xxaxxbxb", true},
      {"*a*b", "xxaxxbxc", false},      {"mailto:*", "mailto:", true},
  };
  for (const auto& c : cases) {
    auto g = Glob::compile(c.pattern);
    ASSERT_TRUE(g) << c.pattern;
    EXPECT_EQ(g->matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
  // An empty pattern and a bracket class are errors at compile time, not patterns that match
  // nothing.
  EXPECT_FALSE(Glob::compile(""));
  EXPECT_FALSE(Glob::compile("main[12]"));
}

TEST(Authority, DenyWinsAndSetsNest) {
  std::vector<Manifest> manifests{
      Manifest{.ns = "demo",
               .plugin = "demo",
               .default_members = {"base"},
               .permissions = {Permission{.identifier = "allow-a", .allow = {"a"}, .deny = {}, .scope = {}},
                               Permission{.identifier = "allow-b", .allow = {"b"}, .deny = {}, .scope = {}},
                               Permission{.identifier = "deny-b", .allow = {}, .deny = {"b"}, .scope = {}}},
               .sets = {PermissionSet{.identifier = "base", .members = {"allow-a", "demo:allow-b"}}},
               .scoped = false},
  };
  std::vector<Capability> caps{Capability{.identifier = "c",
                                          .description = "",
                                          .context = ExecutionContext::Local,
                                          .windows = {"main"},
                                          .webviews = {},
                                          .permissions = {"demo:default", "demo:deny-b"}}};
  // demo:default expands to base, which names allow-a without a prefix and allow-b with one; both
  // grant their command. demo:deny-b then takes b away again, so a stays allowed. Command c is
  // refused simply because nothing grants it.
  auto a = resolve_authority(caps, manifests);
  ASSERT_TRUE(a) << a.error();
  const CallerInfo main{"main", "main", true};
  EXPECT_TRUE(a->check("plugin:demo|a", main));
  EXPECT_EQ(a->check("plugin:demo|b", main).error(), "Command plugin:demo|b not allowed by ACL");
  EXPECT_FALSE(a->check("plugin:demo|c", main));
}

}  // namespace
}  // namespace deskshell
