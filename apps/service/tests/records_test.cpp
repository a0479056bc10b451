/*
 * Pins how the service's JSON becomes profile and camera records and how those are written back.
 * Reading is lenient about members that are absent or unknown and strict about members of the
 * wrong type. The encoded form is compared byte for byte because stored data depends on it. The
 * remaining tests cover the removal of the signing query from addresses and the reading of the
 * camera reference lists.
 */
#include "lumivane/service/records.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace lumivane {
namespace {

using nlohmann::json;

TEST(ServiceRecords, MissingMembersKeepDefaultsAndUnknownOnesAreDropped) {
  // A fractional revision is cut, not rounded: 2.9 reads as 2.
  const auto info = json{{"id", "p"}, {"extra", 1}, {"revision", 2.9}, {"file_size", 12}}.get<network::ProfileInfoProtocol>();
  EXPECT_EQ(info.id, "p");
  EXPECT_EQ(info.revision, 2);
  EXPECT_EQ(info.file_size, 12u);
  EXPECT_FALSE(info.is_published);
  EXPECT_TRUE(info.is_photo_enabled);
  EXPECT_TRUE(info.is_video_enabled);
  // A value that is no object at all reads as a default record instead of throwing.
  EXPECT_EQ(json(42).get<network::ProfileInfoProtocol>(), network::ProfileInfoProtocol{});
  EXPECT_EQ(json::object().get<camera::Format>().revision, 1);
  EXPECT_FALSE(json(info).contains("extra"));
}

TEST(ServiceRecords, WrongTypesThrow) {
  // Nothing is converted to fit: "12" is not parsed as a size and 1 is not taken for true.
  const json wrong[] = {
      {{"tags", json::array({"a"})}},
      {{"file_size", "12"}},
      {{"is_published", 1}},
      {{"id", 5}},
  };
  for (const auto& value : wrong) {
    SCOPED_TRACE(value.dump());
    EXPECT_THROW(value.get<network::ProfileInfoProtocol>(), json::type_error);
  }
  EXPECT_THROW((json{{"types", json::array({1})}}.get<camera::Format>()), json::type_error);
}

TEST(ServiceRecords, WritersCarryEveryMember) {
  camera::ProfileInfo info;
  info.id = "cam";
  info.file_size = 7;
  json written;
  to_json(written, info);
  for (const char* key : {"id", "url", "file_size", "revision", "updated_at", "local_path", "caption", "description",
                          "author", "maintainer", "tags", "is_published", "is_photo_enabled", "is_video_enabled",
                          "vendor_id", "model_id", "format_id"}) {
    EXPECT_TRUE(written.contains(key)) << key;
  }
  // Comparing the value with 7 would pass for a signed number too, so the JSON type is checked by
  // itself.
  EXPECT_TRUE(written["file_size"].is_number_unsigned());

  const camera::Format format{"f", 3, "v", {"raw", "log"}, "Name", "Text"};
  const json format_json = format;
  // The exact count makes a member added to the writer show up here, which the contains() checks
  // above would let pass.
  EXPECT_EQ(format_json.size(), 6u);
  EXPECT_EQ(format_json.get<camera::Format>(), format);

  network::ProfileInfoProtocol protocol;
  protocol.id = "x";
  // Both values differ from what a default record holds, so a member lost on the way out or back
  // breaks the equality.
  protocol.revision = -3;
  protocol.is_photo_enabled = false;
  EXPECT_EQ(json(protocol).get<network::ProfileInfoProtocol>(), protocol);
}

// The service's record is stored inside the profile records' data columns; its encoding stays as
// it has always been written.
TEST(ServiceRecords, ProtocolRecordEncodesAsItAlwaysHas) {
  const auto info = test::with_shared_members(network::ProfileInfoProtocol{});
  const auto bytes = json::to_msgpack(json(info));
  // nlohmann::json keeps object keys sorted, so these bytes do not depend on the order in which
  // to_json fills the members. Renaming, adding or retyping a member does change them.
  EXPECT_EQ(test::hex(bytes),
            "8ea6617574686f72a161a763617074696f6ea746696c6d20ceb1ab6465736372697074696f6ea164a966696c655f7369"
            "7a65cf000000012a05f200a26964ab6c61623a66696c6d2dceb1b069735f70686f746f5f656e61626c6564c2ac69735f"
            "7075626c6973686564c3b069735f766964656f5f656e61626c6564c3aa6c6f63616c5f70617468b15c4c5554735c6669"
            "6c6d5c612e6d6c7574aa6d61696e7461696e6572a16da87265766973696f6ece00011170a474616773a57431207432aa"
            "757064617465645f6174f4a375726cd92068747470733a2f2f70726f66696c65732e696e76616c69642f703f7369673d"
            "31");
  EXPECT_EQ(json::from_msgpack(bytes).get<network::ProfileInfoProtocol>(), info);
}

// What is shown and stored of a download address keeps everything but the signing query.
TEST(ServiceRecords, AddressesLoseOnlyTheirSignature) {
  // Parameters are matched by their whole name, so "signatures" and "xcuid" stay. The separators
  // are repaired around what is removed: "?signature=S1&x=1&cuid=C1&y" becomes "?x=1&y", and a "?"
  // with nothing left behind it goes too. A fragment is kept in both situations.
  const std::pair<const char*, const char*> cases[] = {
      {"https://h/a.mlut", "https://h/a.mlut"},
      {"https://h/a.mlut?cuid=C1&signature=S1", "https://h/a.mlut"},
      {"https://h/a.mlut?x=1&cuid=C1&signature=S1", "https://h/a.mlut?x=1"},
      {"https://h/a.mlut?signature=S1&x=1&cuid=C1&y", "https://h/a.mlut?x=1&y"},
      {"https://h/a.mlut?signatures=2&xcuid=3#part", "https://h/a.mlut?signatures=2&xcuid=3#part"},
      {"https://h/a.mlut?cuid=C1&signature=S1#part", "https://h/a.mlut#part"},
      {"https://h/a.mlut?", "https://h/a.mlut"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(network::without_signature(url), shown) << url;
  // Signing and stripping must cancel out both when signing has to begin a query and when it
  // extends one.
  for (const char* url : {"https://h/a.mlut", "https://h/b?x=1"}) {
    EXPECT_EQ(network::without_signature(network::signed_url(url, "C1", "S1")), url);
  }
}

TEST(ServiceRecords, ReferencesTakeTheirLists) {
  const auto only_vendors = camera::references_from_json({{"camera_vendors", {{{"id", "v1"}}, {{"id", "v2"}}}}});
  EXPECT_EQ(only_vendors.vendors.size(), 2u);
  EXPECT_TRUE(only_vendors.models.empty());
  EXPECT_TRUE(only_vendors.formats.empty());

  // Three odd shapes are tolerated. An entry that is no object becomes a default record and keeps
  // its place, so formats has two entries. A null list counts as empty. A list sent as an object
  // is read by its values, so the key "a" is dropped and v3 remains.
  const auto mixed = camera::references_from_json(
      {{"camera_formats", {"not an object", {{"id", "f"}, {"vendor_id", "v1"}}}},
       {"camera_models", nullptr},
       {"camera_vendors", {{"a", {{"id", "v3"}}}}}});
  ASSERT_EQ(mixed.formats.size(), 2u);
  EXPECT_EQ(mixed.formats[0].id, "");
  EXPECT_EQ(mixed.formats[0].revision, 1);
  EXPECT_EQ(mixed.formats[1].vendor_id, "v1");
  EXPECT_TRUE(mixed.models.empty());
  ASSERT_EQ(mixed.vendors.size(), 1u);
  EXPECT_EQ(mixed.vendors[0].id, "v3");
}

}  // namespace
}  // namespace lumivane
