// Decoding and encoding of argument records: the reasons the page sees when its arguments do not fit.

#include "support/record.hpp"

#include <gtest/gtest.h>

#include "support/json.hpp"

namespace tressival::testrecords {

// Nested inside `Sample` to show that decoding descends into a record and that its errors surface
// unchanged.
struct Inner {
  std::string label;
  std::optional<std::int64_t> rank;
};
// The order of the fields listed here is the order of the array form and of the encoded keys.
TV_RECORD(Inner, TV_FIELD(label), TV_FIELD(rank))

struct Sample {
  std::string name;
  // Unsigned 32-bit, so the accepted range is 0 to 4294967295.
  std::uint32_t count = 0;
  std::optional<std::string> note;
  double price = 0;
  std::string alias;
  // Marked as defaulted below: when its key is absent, this initial value of true stays.
  bool flag = true;
  std::optional<Inner> inner;
};
// `alias` may also arrive as `aliasName`, but not under both names at once. The optionals need no
// marking to be left out.
TV_RECORD(Sample, TV_FIELD(name), TV_FIELD(count), TV_FIELD(note), TV_FIELD(price),
          TV_FIELD(alias, records::Alt{"aliasName"}), TV_FIELD(flag, records::kDefaulted), TV_FIELD(inner))

struct Single {
  // One field, so that the error text has to use the singular `1 element`.
  std::string only;
};
TV_RECORD(Single, TV_FIELD(only))

struct Encoded {
  // Declared before `alpha` so that declaration order and alphabetical order differ and the
  // encoding test can tell them apart.
  std::string zeta;
  std::optional<int> alpha;
  std::optional<int> skipped;
  std::vector<std::string> mid;
  std::string renamed;
};
// The two empty optionals behave differently when encoded: `alpha` is written as null, while
// `skipped` leaves its key out. `renamed` goes in and out under `renamedKey`.
TV_RECORD(Encoded, TV_FIELD(zeta), TV_FIELD(alpha), TV_FIELD(skipped, records::kSkipNone), TV_FIELD(mid),
          TV_FIELD_AS(renamed, "renamedKey"))

}  // namespace tressival::testrecords

using namespace tressival;
using testrecords::Sample;

namespace {

// A failure can come from two stages. The prefix `json: ` marks those of the parser, which refuses
// a key given twice before the record decoder sees the value.
Result<Sample> decode_text(const std::string& text) {
  auto j = support::parse_json_strict(text);
  if (!j) return err("json: " + j.error());
  return records::decode<Sample>(*j);
}

}  // namespace

TEST(RecordDecoding, Errors) {
  struct Case {
    const char* name;
    std::string json;
    std::string reason;
  };
  // A wrong kind of value is an `invalid type`, while a whole number outside the field's range is
  // an `invalid value`: 4294967296 is 2^32, one past the largest u32. With several fields missing,
  // the first declared one is named. In a short array the length reported is the number of
  // elements present, so `["n"]` gives 1. Errors inside `inner` carry no path, just the nested
  // field's own message.
  std::vector<Case> cases = {
      {"missing field", R"({"count":1,"price":1,"alias":"a"})", "missing field `name`"},
      {"first missing field decides", R"({"price":1})", "missing field `name`"},
      {"invalid type for a text", R"({"name":5,"count":1,"price":1,"alias":"a"})",
       "invalid type: integer `5`, expected a string"},
      {"invalid type for a count", R"({"name":"n","count":"7","price":1,"alias":"a"})",
       "invalid type: string \"7\", expected u32"},
      {"fraction for a count", R"({"name":"n","count":1.5,"price":1,"alias":"a"})",
       "invalid type: floating point `1.5`, expected u32"},
      {"negative count", R"({"name":"n","count":-1,"price":1,"alias":"a"})",
       "invalid value: integer `-1`, expected u32"},
      {"count out of range", R"({"name":"n","count":4294967296,"price":1,"alias":"a"})",
       "invalid value: integer `4294967296`, expected u32"},
      {"record as a text", R"("x")", "invalid type: string \"x\", expected struct Sample"},
      {"record as a number", R"(12)", "invalid type: integer `12`, expected struct Sample"},
      {"record as null", R"(null)", "invalid type: null, expected struct Sample"},
      {"array too short", R"(["n"])", "invalid length 1, expected struct Sample with 7 elements"},
      {"empty array", R"([])", "invalid length 0, expected struct Sample with 7 elements"},
      {"array too long", R"(["n",1,null,2,"a",true,null,"extra"])",
       "invalid length 8, expected fewer elements in array"},
      {"array element of the wrong type", R"(["n","one",null,2,"a",true,null])",
       "invalid type: string \"one\", expected u32"},
      {"alternative name given with the primary",
       R"({"name":"n","count":1,"price":1,"alias":"a","aliasName":"b"})", "duplicate field `alias`"},
      {"key given twice", R"({"name":"n","name":"m","count":1,"price":1,"alias":"a"})",
       "json: duplicate key `name`"},
      {"nested record", R"({"name":"n","count":1,"price":1,"alias":"a","inner":{"rank":2}})",
       "missing field `label`"},
      {"nested type", R"({"name":"n","count":1,"price":1,"alias":"a","inner":[]})",
       "invalid length 0, expected struct Inner with 2 elements"},
  };
  for (const auto& c : cases) {
    auto r = decode_text(c.json);
    // Stops the test here, because an accepted value has no error to read in the next line.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.reason) << c.name;
  }
}

TEST(RecordDecoding, AcceptedForms) {
  struct Case {
    const char* name;
    std::string json;
    Sample want;
  };
  // The largest u32 is accepted, and a whole number is good enough for the floating-point `price`.
  // Nested records also take the array form: `["l",3]` becomes label `l` with rank 3. An absent
  // `flag` reads as true, while an explicit false is kept.
  std::vector<Case> cases = {
      {"object, optional absent, defaulted absent",
       R"({"name":"n","count":4294967295,"price":2,"alias":"a"})",
       Sample{"n", 4294967295u, std::nullopt, 2, "a", true, std::nullopt}},
      {"optional null, unknown keys ignored",
       R"({"name":"n","count":0,"note":null,"price":-1.25,"alias":"a","inner":null,"zzz":[1]})",
       Sample{"n", 0, std::nullopt, -1.25, "a", true, std::nullopt}},
      {"alternative name", R"({"name":"n","count":1,"note":"x","price":3,"aliasName":"b","flag":false})",
       Sample{"n", 1, "x", 3, "b", false, std::nullopt}},
      {"nested record with its optional absent",
       R"({"name":"n","count":1,"price":3,"alias":"a","inner":{"label":"l"}})",
       Sample{"n", 1, std::nullopt, 3, "a", true, testrecords::Inner{"l", std::nullopt}}},
      {"array in declaration order", R"(["n",7,"x",2.5,"a",false,["l",3]])",
       Sample{"n", 7, "x", 2.5, "a", false, testrecords::Inner{"l", 3}}},
      {"array with nulls for the optionals", R"(["n",7,null,2,"a",true,null])",
       Sample{"n", 7, std::nullopt, 2, "a", true, std::nullopt}},
  };
  for (const auto& c : cases) {
    auto r = decode_text(c.json);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->name, c.want.name) << c.name;
    EXPECT_EQ(r->count, c.want.count) << c.name;
    EXPECT_EQ(r->note, c.want.note) << c.name;
    EXPECT_EQ(r->price, c.want.price) << c.name;
    EXPECT_EQ(r->alias, c.want.alias) << c.name;
    EXPECT_EQ(r->flag, c.want.flag) << c.name;
    EXPECT_EQ(r->inner.has_value(), c.want.inner.has_value()) << c.name;
    // Both sides must be present before they are dereferenced; a mismatch has already been
    // reported by the check above.
    if (r->inner && c.want.inner) {
      EXPECT_EQ(r->inner->label, c.want.inner->label) << c.name;
      EXPECT_EQ(r->inner->rank, c.want.inner->rank) << c.name;
    }
  }
}

TEST(RecordDecoding, DisplayNames) {
  EXPECT_EQ(records::struct_display_name<Sample>(), "struct Sample");
  EXPECT_EQ(records::struct_array_display_name<Sample>(), "struct Sample with 7 elements");
  EXPECT_EQ(records::struct_array_display_name<testrecords::Single>(), "struct Single with 1 element");
  // An empty array is the shortest way to make the singular form appear in a real error.
  auto r = records::decode<testrecords::Single>(Json::array());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid length 0, expected struct Single with 1 element");
}

TEST(RecordEncoding, RecordsKeepDeclarationOrderBuiltObjectsByteOrder) {
  // Both optionals start empty, so the first encoding shows the null and the omitted key side by
  // side; the second, after they are set, shows each at its declared place.
  testrecords::Encoded e{"z", std::nullopt, std::nullopt, {"m"}, "r"};
  EXPECT_EQ(records::encode(e).dump(), R"({"zeta":"z","alpha":null,"mid":["m"],"renamedKey":"r"})");
  e.alpha = 1;
  e.skipped = 2;
  EXPECT_EQ(records::encode(e).dump(), R"({"zeta":"z","alpha":1,"skipped":2,"mid":["m"],"renamedKey":"r"})");

  // What the program builds member by member goes out with its keys in byte order.
  Json built;
  // Added out of order on purpose. In byte order capitals come before the underscore and the
  // underscore before small letters: Z is 0x5A, _ is 0x5F, a is 0x61.
  built["requestId"] = "1";
  built["action"] = "ping";
  built["Zed"] = 0;
  built["_x"] = 0;
  EXPECT_EQ(built.dump(), R"({"Zed":0,"_x":0,"action":"ping","requestId":"1"})");

  // A record decodes back from its own encoding.
  auto back = records::decode<testrecords::Encoded>(Json::parse(records::encode(e).dump()));
  // Parsing into `Json` has sorted the keys, so this also shows that an object is decoded by key
  // name and not by position.
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->renamed, "r");
  // The omitted-when-empty field returns with its value once it has been set.
  EXPECT_EQ(back->skipped, 2);
}
