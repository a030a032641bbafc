// The JSON value type used for model serialisation: text forms, numbers, order and errors.
#include <gtest/gtest.h>

#include "qxfunctions/json.h"

using qx::Json;
using qx::JsonError;

TEST(JsonValue, ParsesAndDumpsWithoutLoss) {
  const std::string text =
      R"({"z":1,"a":[true,false,null,-0.5,1e-05,2.0,12345678901234],"s":"q\"\\\n\t\u00e9\ud83d\ude00/"})";
  Json j = Json::parse(text);
  EXPECT_EQ(j.as_object().front().first, "z");  // member order kept
  const Json::Array& a = j.at("a").as_array();
  EXPECT_TRUE(a[0].as_bool());
  EXPECT_TRUE(a[2].is_null());
  EXPECT_EQ(a[4].as_double(), 1e-05);
  EXPECT_FALSE(a[5].is_int());  // 2.0 stays a real
  // Too large for 32 bits, so integers need a wider type.
  EXPECT_EQ(a[6].as_int(), 12345678901234);
  EXPECT_EQ(j.at("s").as_string(), "q\"\\\n\t\xc3\xa9\xf0\x9f\x98\x80/");
  EXPECT_EQ(Json::parse(j.dump()), j);
  EXPECT_EQ(Json::parse(j.dump(2)), j);
  EXPECT_EQ(Json(0.1).dump(), "0.1");
  EXPECT_EQ(Json(2.0).dump(), "2.0");
  EXPECT_EQ(Json(std::string("\x01")).dump(), "\"\\u0001\"");

  // A default value turns into an object on the first key access, and its new member into an array
  // on push_back.
  Json built;
  built["k"] = Json(3);
  built["list"].push_back(Json("x"));
  EXPECT_EQ(built.dump(), R"({"k":3,"list":["x"]})");
}

TEST(JsonValue, MalformedTextAndWrongTypesThrow) {
  // Includes a trailing comma, a leading zero, a lone surrogate, text after the value, a raw line
  // break in a string and a key that is not a string.
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "-", "\"\\x\"", "\"\\ud800\"", "tru",
                          "[1] 2", "\"a\nb\"", "{1:2}"})
    EXPECT_THROW(Json::parse(bad), JsonError) << bad;
  Json j = Json::parse("[1]");
  EXPECT_THROW(j.as_object(), JsonError);
  EXPECT_THROW(j.at("x"), JsonError);
  EXPECT_THROW(Json::parse("\"t\"").as_int(), JsonError);
}
