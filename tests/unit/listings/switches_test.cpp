// The phase-2 and image-processing switches, the image path's error texts and the gated records.

#include <gtest/gtest.h>

#include "commands/native_switches.hpp"
#include "commands/posting.hpp"
#include "support/record.hpp"

using namespace tressival;
using namespace tressival::commands;

// The value is trimmed and case-folded before it is compared with the accepted words, and anything
// else, an absent value included, leaves the switch off.
TEST(NativeSwitches, Phase2ReadsTrimmedAndCaseFolded) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  // Trimming covers Unicode spaces too, here a no-break space and an em space, but a space inside
  // the word stays, so "y es" is off. A value that is not valid UTF-8 is off even when the rest of
  // it would match. "\xFF" and "1" are separate literals because a hex escape would otherwise take
  // in the following digit.
  for (const auto& c : std::vector<Case>{{" Yes ", true},
                                         {"TRUE", true},
                                         {"1", true},
                                         {"On", true},
                                         {"\u00A0true\u2003", true},
                                         {"\ttrue\n", true},
                                         {"2", false},
                                         {"enabled", false},
                                         {"", false},
                                         {std::nullopt, false},
                                         {"tru\xFF", false},
                                         {"\xFF"
                                          "1",
                                          false},
                                         {"y es", false}}) {
    // Keeps an absent value apart from an empty one in a failure message.
    auto shown = c.value.value_or("<absent>");
    // The view points into the string held by the case, which outlives the call.
    EXPECT_EQ(phase2_switch_on(c.value ? std::optional<std::string_view>(*c.value) : std::nullopt), c.on)
        << shown;
  }
}

// Unlike the phase-2 switch, this one compares the raw value with a few fixed spellings.
TEST(NativeSwitches, ImageProcessingIsExact) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  // "true" and "TRUE" are on but "True" is off, "on" is on but "ON" is off, and " 1" fails for its
  // space.
  for (const auto& c : std::vector<Case>{{"TRUE", true},
                                         {"on", true},
                                         {"1", true},
                                         {"true", true},
                                         {"True", false},
                                         {"yes", false},
                                         {" 1", false},
                                         {"ON", false},
                                         {std::nullopt, false}}) {
    auto shown = c.value.value_or("<absent>");
    EXPECT_EQ(image_processing_switch_on(c.value ? std::optional<std::string_view>(*c.value) : std::nullopt),
              c.on)
        << shown;
  }
}

TEST(NativeSwitches, ImageProcessingErrorTexts) {
  using Kind = ImageProcessingError::Kind;
  struct Case {
    ImageProcessingError error;
    const char* text;
  };
  // The members after the kind are a detail text and then two sizes. TooSmall needs just the
  // sizes, so its detail is left empty and 64, 80 comes out as 64x80.
  std::vector<Case> cases = {
      {{Kind::NotCompiled},
       "image-processing Native path is not compiled into this build (Plinth feature "
       "`image-processing-native` "
       "is off)"},
      {{Kind::RuntimeDisabled},
       "image-processing Native path is compiled but the runtime flag `image_processing.use_native` is off — "
       "sidecar path remains authoritative"},
      {{Kind::Decode, "bad header"}, "image decode failed: bad header"},
      {{Kind::TooSmall, "", 64, 80}, "image too small to fingerprint: 64x80 (minimum 100x100)"},
      {{Kind::Encode, "x"}, "image encode failed: x"},
      {{Kind::Watermark, "font"}, "watermark render failed: font"},
      {{Kind::Io, "denied"}, "io error: denied"},
      {{Kind::Other, "?"}, "image processing error: ?"},
  };
  for (const auto& c : cases) EXPECT_EQ(image_processing_error_text(c.error), c.text);
}

TEST(NativeSwitches, GatedRecordsDecode) {
  struct Case {
    const char* json;
    std::string error;  // empty: decodes
  };
  // file_path, path and filePath name the same field. Giving two of them is a duplicate and not a
  // choice, and errors use the name file_path whichever spelling was sent.
  std::vector<Case> fingerprint = {
      {R"({"file_path":"/a.jpg"})", ""},
      {R"({"path":"/a.jpg"})", ""},
      {R"({"filePath":"/a.jpg","seed":7})", ""},
      {R"({})", "missing field `file_path`"},
      {R"({"path":"/a","filePath":"/b"})", "duplicate field `file_path`"},
      {R"({"file_path":"/a","seed":-1})", "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : fingerprint) {
    auto r = records::decode<FingerprintPhotoParams>(Json::parse(c.json));
    // A successful decode is turned into an empty text, so one comparison covers both outcomes.
    EXPECT_EQ(r.ok() ? "" : r.error(), c.error) << c.json;
  }
  // count is required and has 32 bits, so 4294967296 is one too many. A wrong range is reported as
  // an invalid value, a fraction as an invalid type.
  std::vector<Case> variants = {
      {R"({"source_path":"/a","count":2})", ""},
      {R"({"source_path":"/a"})", "missing field `count`"},
      {R"({"source_path":"/a","count":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"source_path":"/a","count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"source_path":"/a","count":1.5})", "invalid type: floating point `1.5`, expected u32"},
  };
  for (const auto& c : variants) {
    auto r = records::decode<GenerateVariantsParams>(Json::parse(c.json));
    EXPECT_EQ(r.ok() ? "" : r.error(), c.error) << c.json;
  }
  // A null photo_index counts as not given, while a negative one is refused.
  EXPECT_TRUE(records::decode<ProcessPhotoParams>(Json::parse(R"({"path":"/a","photo_index":null})")).ok());
  EXPECT_FALSE(records::decode<ProcessPhotoParams>(Json::parse(R"({"path":"/a","photo_index":-2})")).ok());
}
