#include "folder/storage/uuid.h"

#include <gtest/gtest.h>

namespace storage {
namespace {

TEST(IsUuid, TextForms) {
  struct Case {
    std::string_view text;
    bool any_case;
    bool lower_case;
  };
  const Case cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true, true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true, false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false, false},     // one digit short
      {"0f8fad5b-d9cb-469f-a165-70867728950e0", false, false},   // one digit over
      {"0f8fad5bd-9cb-469f-a165-70867728950e", false, false},    // a hyphen out of place
      {"0f8fad5b-d9cb-469f-a165-70867728950g", false, false},    // not a hex digit
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", false, false},  // braces are another form
      {"0f8fad5bd9cb469fa16570867728950e", false, false},        // so are bare digits
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_uuid(c.text), c.any_case) << c.text;
    EXPECT_EQ(is_uuid(c.text, UuidDigits::lower_case), c.lower_case) << c.text;
  }
  EXPECT_TRUE(is_uuid(new_uuid(), UuidDigits::lower_case));
}

}  // namespace
}  // namespace storage
